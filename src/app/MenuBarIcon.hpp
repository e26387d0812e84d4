#pragma once

#include "base/Cancellable.hpp"
#include "base/Clock.hpp"
#include "base/MainQueue.hpp"

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPointer>
#include <QSystemTrayIcon>

#include <functional>

namespace quarn {

// The tray icon's image: an arrow mark with a mouse pointer beside it while the computer has
// control, the mark grown to fill the icon without the pointer while input goes to the phone.
// It animates between the two over 0.45 s (cubic ease-out, 120 frames a second on the main
// queue) unless the desktop asks for reduced motion, and looks dimmed while nothing can work.
//
// Main thread only. The tray icon is held weakly: once it is gone only the state changes.
class MenuBarIcon {
public:
    static constexpr double kSize = 20;
    static constexpr double kDuration = 0.45;
    static constexpr double kFrameInterval = 1.0 / 120;
    static constexpr const char* kDescription = "KALVENO Quarn";

    struct Environment {
        MainQueue& main;
        const Clock& clock;
        std::function<bool()> reduceMotion;
        // The shapes' colour that stands out on the panel.
        std::function<QColor()> panelForeground;
    };

    MenuBarIcon(QSystemTrayIcon* button, Environment environment);
    ~MenuBarIcon();

    MenuBarIcon(const MenuBarIcon&) = delete;
    MenuBarIcon& operator=(const MenuBarIcon&) = delete;

    // The only input: where input goes now, and whether anything can work.
    void set(bool onPhone, bool enabled);

    double progress() const { return progress_; }
    bool animating() const { return !timer_.empty(); }
    bool dimmed() const { return dimmed_; }

    // The monochrome image for `progress` (0: the computer, 1: the phone): black shapes on
    // transparency, `kSize` points square, at `scale` pixels per point.
    static QImage image(double progress, double scale);
    // The image as shown: in `colour`, at a third of its opacity when dimmed.
    static QIcon icon(double progress, const QColor& colour, bool dimmed);

    // The desktop's animation setting and the panel's text colour, for the application.
    static bool desktopReducesMotion();
    static QColor desktopPanelForeground();

private:
    void step();
    void draw();
    void stopTimer();

    QPointer<QSystemTrayIcon> button_;
    Environment environment_;
    double progress_ = 0;
    double target_ = 0;
    double from_ = 0;
    double startTime_ = 0;
    Cancellable timer_;
    bool dimmed_ = false;
};

}  // namespace quarn
