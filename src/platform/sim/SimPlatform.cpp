#include "platform/sim/SimPlatform.hpp"

namespace quarn::sim {

Platform SimPlatform::platform() const
{
    Platform p;
    p.defaults = defaults;
    return p;
}

}  // namespace quarn::sim
