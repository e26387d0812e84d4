#include "app/SettingsWindow.hpp"

#include <QCloseEvent>
#include <QEvent>
#include <QLabel>
#include <QScrollBar>
#include <QStatusBar>
#include <QWidget>
#include <QWindow>

namespace quarn {

namespace {
constexpr int kStatusInset = 16;
}  // namespace

SettingsWindow::SettingsWindow() : frame_(new QScrollArea(this)), statusLine_(new QLabel)
{
    frame_->setWidgetResizable(true);
    frame_->setFrameShape(QFrame::NoFrame);
    frame_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab goes from control to control, never to the page itself, which would show no focus; the
    // page scrolls to bring the focused control into view.
    frame_->setFocusPolicy(Qt::NoFocus);
    frame_->setWidget(new QWidget(frame_));
    setCentralWidget(frame_);
    statusLine_->setTextFormat(Qt::PlainText);
    // The same inset as the window's cards give their texts.
    statusLine_->setContentsMargins(kStatusInset, 0, kStatusInset, 0);
    statusBar()->addWidget(statusLine_, 1);
    statusBar()->setSizeGripEnabled(false);
    statusBar()->hide();
    tintScrollBar();
}

void SettingsWindow::tintScrollBar()
{
    // The style draws the handle in the button colour, which on a light theme is as light as the
    // page behind it: the handle takes the palette's mid tone, which stands out on light and
    // dark pages alike.
    QPalette bar = palette();
    bar.setColor(QPalette::Button, bar.color(QPalette::Mid));
    frame_->verticalScrollBar()->setPalette(bar);
}

void SettingsWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) tintScrollBar();
    // Activated, the window has been framed by the window manager, which tells the frame then.
    if (event->type() == QEvent::ActivationChange) checkFrameMargins();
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
    checkFrameMargins();
}

void SettingsWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    if (onFrameChange) onFrameChange();
    checkFrameMargins();
}

void SettingsWindow::checkFrameMargins()
{
    // The window manager frames the window after it is shown.
    const QWindow* window = windowHandle();
    if (!window || window->frameMargins() == frameMargins_) return;
    frameMargins_ = window->frameMargins();
    if (onFrameKnown) onFrameKnown();
}

}  // namespace quarn
