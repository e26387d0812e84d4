#include "platform/sim/SimPlatform.hpp"

namespace quarn::sim {

Platform SimPlatform::platform() const
{
    Platform p;
    p.defaults = defaults;
    p.loginItems = loginItems;
    p.systemLog = systemLog;
    p.windowServer = windowServer;
    p.powerSources = powerSources;
    p.serialPorts = serialPorts;
    p.compression = compression;
    p.screenCapture = screenCapture;
    p.secretStore = secretStore;
    return p;
}

}  // namespace quarn::sim
