#include "platform/linux/FramePacer.hpp"

#include <algorithm>
#include <cmath>

namespace quarn::linux_desktop {

namespace {

// An interval that divides the window exactly (1/60 s) must give its whole count, whatever
// the rounding of the division.
constexpr double kCountTolerance = 1e-6;

}  // namespace

FramePacer::FramePacer(double minimumIntervalSeconds)
    : interval_(std::max(0.0, minimumIntervalSeconds)),
      perWindow_(interval_ > 0 ? std::max<std::size_t>(1, static_cast<std::size_t>(std::floor(
                                                              kCapWindowSeconds / interval_ + kCountTolerance)))
                               : 0)
{}

void FramePacer::frameMade(double now)
{
    next_ = std::max(next_ + interval_ * (1 - kCatchUpFraction), now + interval_ * (1 - kEarlyFraction));
    if (perWindow_ == 0) return;
    recent_.push_back(now);
    if (recent_.size() > perWindow_) recent_.pop_front();
    if (recent_.size() == perWindow_) next_ = std::max(next_, recent_.front() + kCapWindowSeconds);
}

}  // namespace quarn::linux_desktop
