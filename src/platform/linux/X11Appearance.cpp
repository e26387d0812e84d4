#include "platform/linux/X11Appearance.hpp"

#include "platform/linux/X11ErrorScope.hpp"
#include "platform/linux/XSettings.hpp"

namespace quarn::linux_desktop {

namespace {

constexpr const char* kAnimationsSetting = "Gtk/EnableAnimations";

}  // namespace

bool X11Appearance::reducesMotion()
{
    std::lock_guard lock(mutex_);
    _XDisplay* x = connection_.get();
    if (!x) return false;
    X11ErrorScope errors(x);
    std::optional<std::int32_t> animations = XSettings::read(x, kAnimationsSetting);
    return animations && *animations == 0;
}

}  // namespace quarn::linux_desktop
