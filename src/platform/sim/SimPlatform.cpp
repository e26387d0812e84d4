#include "platform/sim/SimPlatform.hpp"

namespace quarn::sim {

Platform SimPlatform::platform() const
{
    Platform p;
    p.defaults = defaults;
    p.serialPorts = serialPorts;
    return p;
}

}  // namespace quarn::sim
