#pragma once

#include <QMainWindow>
#include <QMargins>
#include <QScrollArea>

#include <functional>

class QLabel;

namespace quarn {

// The settings window: a scrolling frame around the settings view, with the application's
// main menu in its menu bar (this desktop has no global menu bar). Closing only hides it; the
// same window, with its scroll position and view, comes back at the next opening. The view
// scrolls only vertically: it follows the window's width down to the window's minimum.
class SettingsWindow final : public QMainWindow {
public:
    SettingsWindow();

    // The frame that holds the settings view.
    QScrollArea& viewFrame() { return *frame_; }

    // A line at the window's foot (the dongle's and the phone's state where no tray shows them);
    // an empty text hides it.
    void setStatusLine(const QString& text);
    QString statusLine() const;

    // Called when the user closes the window, before it is hidden.
    std::function<void()> onClose;
    // Called after each move or resize.
    std::function<void()> onFrameChange;
    // Called when the window manager's frame around the window is first known, or changes
    // (frameGeometry() then holds the title bar and borders).
    std::function<void()> onFrameKnown;

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void checkFrameMargins();
    void tintScrollBar();

    QScrollArea* frame_;
    QMargins frameMargins_;
    QLabel* statusLine_;
};

}  // namespace quarn
