#include "platform/sim/SimEventTap.hpp"

namespace quarn::sim {

bool SimEventTap::create(MainQueue&, std::uint64_t eventMask, Callback callback)
{
    if (refusesCreation_) return false;
    created_ = true;
    enabled_ = false;
    ++creations_;
    mask_ = eventMask;
    callback_ = std::move(callback);
    return true;
}

void SimEventTap::enable()
{
    if (created_) enabled_ = true;
}

bool SimEventTap::dissociateMouse()
{
    if (inputHeldElsewhere_) return false;
    associated_ = false;
    return true;
}

void SimEventTap::associateMouse()
{
    associated_ = true;
}

void SimEventTap::reserveKey(std::optional<KeyCombination> key)
{
    reserved_ = key;
}

void SimEventTap::disable(TapEventType notice)
{
    if (!created_) return;
    enabled_ = false;
    pendingNotice_ = notice;
}

bool SimEventTap::feed(const TapEvent& event)
{
    if (!created_) return true;
    TapEvent delivered = event;
    if (pendingNotice_) {
        delivered = TapEvent{};
        delivered.type = *pendingNotice_;
        pendingNotice_.reset();
    } else if (!enabled_ || (mask_ & tapEventBit(event.type)) == 0) {
        return true;
    }
    bool through = callback_(delivered);
    if (!through) swallowed_.push_back(delivered);
    return through;
}

}  // namespace quarn::sim
