#pragma once

#include "platform/Defaults.hpp"
#include "platform/LoginItems.hpp"
#include "platform/PowerSources.hpp"
#include "platform/SerialPorts.hpp"
#include "platform/SystemLog.hpp"
#include "platform/WindowServer.hpp"

#include <memory>

namespace quarn {

// The operating-system services the portable core uses, one interface per capability.
// One backend set is chosen in one place at process start (the desktop's real services, or
// the simulated desktop in tests) and installed before any component is created.
// `defaults`, `loginItems` and `systemLog` are always present. `windowServer` and `powerSources`
// may be empty where a desktop lacks the service: their users then see no displays and no
// internal battery.
struct Platform {
    std::shared_ptr<Defaults> defaults;
    std::shared_ptr<LoginItems> loginItems;
    std::shared_ptr<SystemLog> systemLog;
    std::shared_ptr<WindowServer> windowServer;
    std::shared_ptr<PowerSources> powerSources;
    std::shared_ptr<SerialPorts> serialPorts;

    static Platform& current();
    static void install(Platform platform);
};

}  // namespace quarn
