#pragma once

#include <QMainWindow>
#include <QScrollArea>

#include <functional>

namespace quarn {

// The settings window: a scrolling frame around the settings view, with the application's
// main menu in its menu bar (this desktop has no global menu bar). Closing only hides it; the
// same window, with its scroll position and view, comes back at the next opening.
class SettingsWindow final : public QMainWindow {
public:
    SettingsWindow();

    // The frame that holds the settings view.
    QScrollArea& viewFrame() { return *frame_; }

    // Called when the user closes the window, before it is hidden.
    std::function<void()> onClose;
    // Called after each move or resize.
    std::function<void()> onFrameChange;

protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QScrollArea* frame_;
};

}  // namespace quarn
