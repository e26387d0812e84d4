#pragma once

#include "base/Clock.hpp"
#include "platform/PowerManagement.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace quarn::sim {

// The simulated machine's power management. The main display is awake until the test puts it
// to sleep: `sleepDisplay()` always does (as the user or a closed lid would), `idleTimeout()`
// only while no display-sleep assertion is held (as the idle timer would). Declared user
// activity wakes a sleeping display after the wake delay on the given clock (at once unless
// set). Every declaration and every assertion taken is recorded.
class SimPowerManagement final : public PowerManagement {
public:
    // The clock that times the wake-up (the system clock until set); must outlive this object.
    void useClock(const Clock& clock);
    // Seconds from a declaration of user activity until the display is awake.
    void setWakeDelay(double seconds);
    // The system refuses new assertions while set.
    void setRefusingAssertions(bool refusing);

    void sleepDisplay();
    // The idle timer fires; true when the display went to sleep.
    bool idleTimeout();

    // Names of the user-activity declarations, in order.
    std::vector<std::string> activityDeclarations() const;
    // Names of the assertions held now, in the order they were taken.
    std::vector<std::string> heldAssertions() const;
    // Assertions taken so far, released ones included.
    int assertionsTaken() const;

    bool isMainDisplayAsleep() override;
    void declareUserActivity(const std::string& name) override;
    std::unique_ptr<Assertion> preventDisplaySleep(const std::string& name) override;

private:
    class Held;
    struct State {
        mutable std::mutex mutex;
        const Clock* clock = &Clock::system();
        double wakeDelaySeconds = 0;
        bool refusing = false;
        bool asleep = false;
        std::optional<double> wakeAt;  // when a declared activity wakes the sleeping display
        std::vector<std::string> declarations;
        std::map<std::uint64_t, std::string> held;  // by the order taken
        std::uint64_t taken = 0;
        // With the lock held: applies a wake-up that has come due.
        void settle();
    };

    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace quarn::sim
