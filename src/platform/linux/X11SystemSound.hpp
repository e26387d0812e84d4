#pragma once

#include "platform/SystemSound.hpp"
#include "platform/linux/X11Connection.hpp"

#include <string>

namespace quarn::linux_desktop {

// The X server's bell, on a connection of its own.
class X11SystemSound final : public SystemSound {
public:
    explicit X11SystemSound(std::string displayName = {}) : connection_(std::move(displayName)) {}

    void beep() override;

private:
    X11Connection connection_;
};

}  // namespace quarn::linux_desktop
