#pragma once

#include "platform/Platform.hpp"
#include "platform/sim/MemoryDefaults.hpp"
#include "platform/sim/SimHostFacts.hpp"
#include "platform/sim/SimServiceAdvertiser.hpp"
#include "platform/sim/MemorySecretStore.hpp"

#include <memory>

namespace quarn::sim {

// The simulated desktop: every platform service as an in-memory model that tests can inspect
// and steer. `install()` makes it the current platform.
struct SimPlatform {
    std::shared_ptr<MemoryDefaults> defaults = std::make_shared<MemoryDefaults>();
    std::shared_ptr<SimHostFacts> hostFacts = std::make_shared<SimHostFacts>();
    std::shared_ptr<SimServiceAdvertiser> serviceAdvertiser = std::make_shared<SimServiceAdvertiser>();
    std::shared_ptr<MemorySecretStore> secretStore = std::make_shared<MemorySecretStore>();

    Platform platform() const;
    void install() const { Platform::install(platform()); }
};

}  // namespace quarn::sim
