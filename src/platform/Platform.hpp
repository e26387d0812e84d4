#pragma once

#include "platform/CompressionSession.hpp"
#include "platform/Defaults.hpp"
#include "platform/HostFacts.hpp"
#include "platform/ServiceAdvertiser.hpp"
#include "platform/SerialPorts.hpp"
#include "platform/SecretStore.hpp"
#include "platform/ScreenCaptureService.hpp"

#include <memory>

namespace quarn {

// The operating-system services the portable core uses, one interface per capability.
// One backend set is chosen in one place at process start (the desktop's real services, or
// the simulated desktop in tests) and installed before any component is created.
struct Platform {
    std::shared_ptr<Defaults> defaults;
    std::shared_ptr<HostFacts> hostFacts;
    std::shared_ptr<ServiceAdvertiser> serviceAdvertiser;
    std::shared_ptr<SerialPorts> serialPorts;
    std::shared_ptr<SecretStore> secretStore;
    std::shared_ptr<CompressionService> compression;
    std::shared_ptr<ScreenCaptureService> screenCapture;

    static Platform& current();
    static void install(Platform platform);
};

}  // namespace quarn
