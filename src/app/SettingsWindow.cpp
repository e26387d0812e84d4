#include "app/SettingsWindow.hpp"

#include <QCloseEvent>
#include <QLabel>
#include <QStatusBar>
#include <QWidget>

namespace quarn {

namespace {
constexpr int kStatusInset = 16;
}  // namespace

SettingsWindow::SettingsWindow() : frame_(new QScrollArea(this)), statusLine_(new QLabel)
{
    frame_->setWidgetResizable(true);
    frame_->setFrameShape(QFrame::NoFrame);
    frame_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    frame_->setWidget(new QWidget(frame_));
    setCentralWidget(frame_);
    statusLine_->setTextFormat(Qt::PlainText);
    // The same inset as the window's cards give their texts.
    statusLine_->setContentsMargins(kStatusInset, 0, kStatusInset, 0);
    statusBar()->addWidget(statusLine_, 1);
    statusBar()->setSizeGripEnabled(false);
    statusBar()->hide();
}

void SettingsWindow::setStatusLine(const QString& text)
{
    statusLine_->setText(text);
    statusBar()->setVisible(!text.isEmpty());
}

QString SettingsWindow::statusLine() const
{
    return statusBar()->isHidden() ? QString() : statusLine_->text();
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
