#include "app/SettingsWindow.hpp"

#include <QCloseEvent>
#include <QWidget>

namespace quarn {

SettingsWindow::SettingsWindow() : frame_(new QScrollArea(this))
{
    frame_->setWidgetResizable(true);
    frame_->setFrameShape(QFrame::NoFrame);
    frame_->setWidget(new QWidget(frame_));
    setCentralWidget(frame_);
}

void SettingsWindow::closeEvent(QCloseEvent* event)
{
    if (onClose) onClose();
    QMainWindow::closeEvent(event);
}

void SettingsWindow::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    if (onFrameChange) onFrameChange();
}

void SettingsWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    if (onFrameChange) onFrameChange();
}

}  // namespace quarn
