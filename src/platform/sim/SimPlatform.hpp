#pragma once

#include "platform/Platform.hpp"
#include "platform/posix/PosixSerialPorts.hpp"
#include "platform/sim/MemoryDefaults.hpp"
#include "platform/sim/MemorySecretStore.hpp"
#include "platform/sim/SimAlerts.hpp"
#include "platform/sim/SimAppearance.hpp"
#include "platform/sim/SimCompressionService.hpp"
#include "platform/sim/SimCursorDisplay.hpp"
#include "platform/sim/SimDesktop.hpp"
#include "platform/sim/SimEventPoster.hpp"
#include "platform/sim/SimEventTap.hpp"
#include "platform/sim/SimHostFacts.hpp"
#include "platform/sim/SimInputAccess.hpp"
#include "platform/sim/SimLoginItems.hpp"
#include "platform/sim/SimPowerManagement.hpp"
#include "platform/sim/SimPowerSources.hpp"
#include "platform/sim/SimScreenCapture.hpp"
#include "platform/sim/SimServiceAdvertiser.hpp"
#include "platform/sim/SimSystemLog.hpp"
#include "platform/sim/SimSystemSound.hpp"
#include "platform/sim/SimWindowServer.hpp"

#include <memory>

namespace quarn::sim {

// The simulated desktop: every platform service as an in-memory model that tests can inspect
// and steer. `platform()` hands its services out as a `Platform` for the components under test.
struct SimPlatform {
    std::shared_ptr<MemoryDefaults> defaults = std::make_shared<MemoryDefaults>();
    std::shared_ptr<SimHostFacts> hostFacts = std::make_shared<SimHostFacts>();
    std::shared_ptr<SimServiceAdvertiser> serviceAdvertiser = std::make_shared<SimServiceAdvertiser>();
    // Serial devices are real: tests plug pseudo-terminal dongles into a folder of their own
    // and point the serial link at it, so the link's termios and I/O run for real.
    std::shared_ptr<PosixSerialPorts> serialPorts = std::make_shared<PosixSerialPorts>();
    std::shared_ptr<MemorySecretStore> secretStore = std::make_shared<MemorySecretStore>();
    std::shared_ptr<SimCompressionService> compression = std::make_shared<SimCompressionService>();
    std::shared_ptr<SimScreenCapture> screenCapture = std::make_shared<SimScreenCapture>();
    std::shared_ptr<SimLoginItems> loginItems = std::make_shared<SimLoginItems>();
    std::shared_ptr<SimSystemLog> systemLog = std::make_shared<SimSystemLog>();
    std::shared_ptr<SimPowerSources> powerSources = std::make_shared<SimPowerSources>();
    std::shared_ptr<SimPowerManagement> powerManagement = std::make_shared<SimPowerManagement>();
    std::shared_ptr<SimAlerts> alerts = std::make_shared<SimAlerts>();
    std::shared_ptr<SimInputAccess> inputAccess = std::make_shared<SimInputAccess>();
    std::shared_ptr<SimAppearance> appearance = std::make_shared<SimAppearance>();
    std::shared_ptr<SimEventTap> eventTap = std::make_shared<SimEventTap>();
    std::shared_ptr<SimCursorDisplay> cursorDisplay = std::make_shared<SimCursorDisplay>();
    std::shared_ptr<SimSystemSound> systemSound = std::make_shared<SimSystemSound>();
    std::shared_ptr<SimEventPoster> eventPoster = std::make_shared<SimEventPoster>();
    // Applications and windows: the workspace, accessibility and the on-screen window list.
    std::shared_ptr<SimDesktop> desktop = std::make_shared<SimDesktop>();
    // Carries the desktop's windows off a display that goes.
    std::shared_ptr<SimWindowServer> windowServer = std::make_shared<SimWindowServer>(desktop);

    Platform platform() const;
};

}  // namespace quarn::sim
