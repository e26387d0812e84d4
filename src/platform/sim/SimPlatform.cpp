#include "platform/sim/SimPlatform.hpp"

namespace quarn::sim {

Platform SimPlatform::platform() const
{
    Platform p;
    p.defaults = defaults;
    p.hostFacts = hostFacts;
    p.serviceAdvertiser = serviceAdvertiser;
    p.secretStore = secretStore;
    return p;
}

}  // namespace quarn::sim
