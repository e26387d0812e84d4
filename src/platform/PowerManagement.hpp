#pragma once

#include <memory>
#include <string>

namespace quarn {

// What a phone session needs of the machine's power management: waking the main display and
// keeping it awake while the phone shows it.
//
// Contract: called on the main thread. An assertion token may be released (destroyed) on any
// thread and may outlive the PowerManagement that made it; releasing it twice is impossible
// by construction. Assertions are independent: the display may sleep again only once every
// held one has been released.
class PowerManagement {
public:
    // A held display-sleep assertion. While it exists the display does not go to sleep for
    // want of user activity; destroying it releases the assertion.
    class Assertion {
    public:
        virtual ~Assertion() = default;
        virtual const std::string& name() const = 0;
    };

    virtual ~PowerManagement() = default;

    // Whether the main display is asleep (powered down or blanked for idleness) right now.
    virtual bool isMainDisplayAsleep() = 0;

    // Declares local user activity under `name`, as an input event would: a sleeping display
    // wakes (possibly a little later), and the idle timers start over. Nothing is kept to be
    // released.
    virtual void declareUserActivity(const std::string& name) = 0;

    // Takes an assertion under `name` that keeps the display from sleeping while it is held.
    // None when the system refuses it.
    virtual std::unique_ptr<Assertion> preventDisplaySleep(const std::string& name) = 0;
};

}  // namespace quarn
