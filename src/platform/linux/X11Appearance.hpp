#pragma once

#include "platform/Appearance.hpp"
#include "platform/linux/X11Connection.hpp"

#include <mutex>
#include <string>

namespace quarn::linux_desktop {

// The desktop's appearance from its X settings manager ("Gtk/EnableAnimations" off means less
// motion); without a manager, or without that setting, animations run.
class X11Appearance final : public Appearance {
public:
    explicit X11Appearance(std::string displayName = {}) : connection_(std::move(displayName)) {}

    bool reducesMotion() override;

private:
    std::mutex mutex_;
    X11Connection connection_;
};

}  // namespace quarn::linux_desktop
