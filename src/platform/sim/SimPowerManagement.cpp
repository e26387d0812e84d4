/*
 * Models display sleep without a timer: declared activity stores a due time, and a later call that
 * finds it passed marks the display awake. The state is shared with the assertions handed out, so
 * one that outlives the service can still lock the mutex and remove its entry.
 */
#include "platform/sim/SimPowerManagement.hpp"

namespace quarn::sim {

// Its lifetime is the assertion's: the entry is already in `held` when it is made, and the
// destructor erases it. That takes the mutex, so it must not be destroyed with the lock held.
class SimPowerManagement::Held final : public Assertion {
public:
    Held(std::shared_ptr<State> state, std::uint64_t number, std::string name)
        : state_(std::move(state)), number_(number), name_(std::move(name))
    {}

    ~Held() override
    {
        std::lock_guard lock(state_->mutex);
        state_->held.erase(number_);
    }

    const std::string& name() const override { return name_; }

private:
    std::shared_ptr<State> state_;
    std::uint64_t number_;
    std::string name_;
};

// With a declaration at uptime 10 and a delay of 2, `wakeAt` is 12: a call at 11 leaves the
// display asleep, one at 12 wakes it.
void SimPowerManagement::State::settle()
{
    if (wakeAt && clock->uptime() >= *wakeAt) {
        asleep = false;
        wakeAt.reset();
    }
}

void SimPowerManagement::useClock(const Clock& clock)
{
    std::lock_guard lock(state_->mutex);
    state_->clock = &clock;
}

void SimPowerManagement::setWakeDelay(double seconds)
{
    std::lock_guard lock(state_->mutex);
    state_->wakeDelaySeconds = seconds;
}

void SimPowerManagement::setRefusingAssertions(bool refusing)
{
    std::lock_guard lock(state_->mutex);
    state_->refusing = refusing;
}

void SimPowerManagement::sleepDisplay()
{
    std::lock_guard lock(state_->mutex);
    state_->asleep = true;
    // Cancels a wake-up under way, which would otherwise end this new sleep.
    state_->wakeAt.reset();
}

bool SimPowerManagement::idleTimeout()
{
    std::lock_guard lock(state_->mutex);
    state_->settle();
    if (!state_->held.empty() || state_->asleep) return false;
    state_->asleep = true;
    return true;
}

std::vector<std::string> SimPowerManagement::activityDeclarations() const
{
    std::lock_guard lock(state_->mutex);
    return state_->declarations;
}

std::vector<std::string> SimPowerManagement::heldAssertions() const
{
    std::lock_guard lock(state_->mutex);
    std::vector<std::string> names;
    for (const auto& [number, name] : state_->held) names.push_back(name);
    return names;
}

int SimPowerManagement::assertionsTaken() const
{
    std::lock_guard lock(state_->mutex);
    return static_cast<int>(state_->taken);
}

bool SimPowerManagement::isMainDisplayAsleep()
{
    std::lock_guard lock(state_->mutex);
    state_->settle();
    return state_->asleep;
}

void SimPowerManagement::declareUserActivity(const std::string& name)
{
    std::lock_guard lock(state_->mutex);
    state_->declarations.push_back(name);
    state_->settle();
    // A later declaration does not postpone a wake-up already on its way.
    if (state_->asleep && !state_->wakeAt) state_->wakeAt = state_->clock->uptime() + state_->wakeDelaySeconds;
    // With no delay the wake-up is due already, so the display wakes within this call.
    state_->settle();
}

std::unique_ptr<PowerManagement::Assertion> SimPowerManagement::preventDisplaySleep(const std::string& name)
{
    std::lock_guard lock(state_->mutex);
    if (state_->refusing) return nullptr;
    // Numbers grow and are not reused, so map order is the order taken and equal names stay
    // separate entries.
    std::uint64_t number = ++state_->taken;
    state_->held.emplace(number, name);
    return std::make_unique<Held>(state_, number, name);
}

}  // namespace quarn::sim
