#pragma once

#include "platform/EventTap.hpp"

#include <vector>

namespace quarn::sim {

// The simulated desktop's event tap, scripted by the test: `feed` hands an event to the tap as
// the desktop would and answers whether it was let through. It keeps the rules of a real tap:
// nothing is seen before `create`, only the types of the mask are seen (the disable notices
// always), and a disabled tap sees nothing until it is enabled again. The mouse cannot be
// dissociated while another application holds the input. Used on the test's thread, which plays
// the main thread.
class SimEventTap final : public EventTap {
public:
    bool create(MainQueue& main, std::uint64_t eventMask, Callback callback) override;
    void enable() override;
    EventFlags flagsState() override { return flagsState_; }
    bool dissociateMouse() override;
    void associateMouse() override;
    void reserveKey(std::optional<KeyCombination> key) override;

    // Test controls.
    void setRefusesCreation(bool refuses) { refusesCreation_ = refuses; }
    void setFlagsState(EventFlags flags) { flagsState_ = flags; }
    // Another application holds the mouse and keyboard: dissociating fails.
    void setInputHeldElsewhere(bool held) { inputHeldElsewhere_ = held; }

    // The desktop disables the tap as it does after a slow callback (or user input); the next
    // event fed is replaced by the disable notice, which is then let through.
    void disable(TapEventType notice = TapEventType::tapDisabledByTimeout);

    // Hands `event` to the tap. True when the event went on to other applications: no tap, a type
    // outside the mask, a disabled tap, or the callback let it through.
    bool feed(const TapEvent& event);

    bool created() const { return created_; }
    bool enabled() const { return enabled_; }
    bool mouseAssociated() const { return associated_; }
    const std::optional<KeyCombination>& reservedKey() const { return reserved_; }
    int creations() const { return creations_; }
    // Every event that reached the callback and was swallowed, in order.
    const std::vector<TapEvent>& swallowed() const { return swallowed_; }

private:
    bool refusesCreation_ = false;
    bool created_ = false;
    bool enabled_ = false;
    int creations_ = 0;
    std::uint64_t mask_ = 0;
    Callback callback_;
    std::optional<TapEventType> pendingNotice_;
    EventFlags flagsState_ = 0;
    bool inputHeldElsewhere_ = false;
    bool associated_ = true;
    std::optional<KeyCombination> reserved_;
    std::vector<TapEvent> swallowed_;
};

}  // namespace quarn::sim
