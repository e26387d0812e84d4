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
#include <optional>

namespace quarn {

// The tray icon's image: an arrow mark with a mouse pointer beside it while the computer has
// control, the mark grown to fill the icon without the pointer while input goes to the phone.
// Either way it fills most of the square slot a tray gives it, drawn anew for each slot size
// with its straight edges on whole pixels.
// It animates between the two over 0.45 s (cubic ease-out, 120 frames a second on the main
// queue) unless the desktop asks for reduced motion, and looks dimmed (closer to the panel, still
// plain to see) while nothing can work.
// Like a symbolic icon it is drawn light on a dark panel and dark on a light one: the panel's
// colour is read behind the icon when the icon changes and every few seconds (the tray may come
// late, the theme may change).
//
// Main thread only. The tray icon is held weakly: once it is gone only the state changes.
class MenuBarIcon {
public:
    static constexpr double kDurationSeconds = 0.45;
    static constexpr double kFrameIntervalSeconds = 1.0 / 120;
    static constexpr const char* kDescription = "KALVENO Quarn";
    static constexpr double kPanelCheckSeconds = 3;

    struct Environment {
        MainQueue& main;
        const Clock& clock;
        std::function<bool()> reduceMotion;
        // The colour of the panel behind the icon; none while it cannot be seen (no tray yet, a
        // tray that draws the icon elsewhere).
        std::function<std::optional<QColor>()> panelColour;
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
    // The shapes' colour now.
    QColor ink() const { return ink_; }

    // The monochrome image for `progress` (0: the computer, 1: the phone): black shapes on
    // transparency, `pixels` square, laid out for that size (straight edges on pixel edges).
    static QImage image(double progress, int pixels);
    // The image as shown on `panel`: in `ink`, or when dimmed in a colour between the ink and
    // the panel that still stands out from the panel by 3.3:1. Drawn anew at each size it is
    // shown at, never scaled from another.
    static QIcon icon(double progress, const QColor& ink, const QColor& panel, bool dimmed);
    static QColor dimmedInk(const QColor& ink, const QColor& panel);

    // The ink that stands out on a panel of this colour: near white on a dark panel, near black
    // on a light one, whichever contrasts more.
    static QColor inkFor(const QColor& panel);
    // The relative luminance of an sRGB colour (0 black to 1 white), and the contrast ratio of two
    // colours (1 to 21), as the web's accessibility guidelines define them.
    static double luminance(const QColor& colour);
    static double contrast(const QColor& a, const QColor& b);
    // The colour of the screen behind the top left corner of `iconArea` (global coordinates),
    // where the icon draws nothing; none when that cannot be read.
    static std::optional<QColor> screenColourBehind(const QRect& iconArea);

private:
    void step();
    void draw();
    void stopTimer();
    void checkPanel();

    QPointer<QSystemTrayIcon> button_;
    Environment environment_;
    double progress_ = 0;
    double target_ = 0;
    double from_ = 0;
    double startTime_ = 0;
    Cancellable timer_;
    Cancellable panelCheck_;
    bool dimmed_ = false;
    // The panel behind the icon, as last seen (the application's palette until then).
    QColor panel_;
    QColor ink_;
};

}  // namespace quarn
