#include "platform/sim/SimPlatform.hpp"

namespace quarn::sim {

Platform SimPlatform::platform() const
{
    Platform p;
    p.defaults = defaults;
    p.secretStore = secretStore;
    return p;
}

}  // namespace quarn::sim
