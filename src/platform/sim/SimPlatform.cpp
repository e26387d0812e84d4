#include "platform/sim/SimPlatform.hpp"

namespace quarn::sim {

Platform SimPlatform::platform() const
{
    Platform p;
    p.defaults = defaults;
    p.hostFacts = hostFacts;
    p.serviceAdvertiser = serviceAdvertiser;
    return p;
}

}  // namespace quarn::sim
