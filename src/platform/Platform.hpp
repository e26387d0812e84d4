#pragma once

#include "platform/Accessibility.hpp"
#include "platform/Alerts.hpp"
#include "platform/Appearance.hpp"
#include "platform/CompressionSession.hpp"
#include "platform/CursorDisplay.hpp"
#include "platform/Defaults.hpp"
#include "platform/EventPoster.hpp"
#include "platform/EventTap.hpp"
#include "platform/HostFacts.hpp"
#include "platform/InputAccess.hpp"
#include "platform/LoginItems.hpp"
#include "platform/PowerManagement.hpp"
#include "platform/PowerSources.hpp"
#include "platform/ScreenCaptureService.hpp"
#include "platform/SecretStore.hpp"
#include "platform/SerialPorts.hpp"
#include "platform/ServiceAdvertiser.hpp"
#include "platform/SystemLog.hpp"
#include "platform/SystemSound.hpp"
#include "platform/WindowList.hpp"
#include "platform/WindowServer.hpp"
#include "platform/Workspace.hpp"

#include <memory>

namespace quarn {

// The operating-system services the portable core uses, one interface per capability.
// One backend set is chosen in one place at process start (the desktop's real services, or
// the simulated desktop in tests) and handed to each component as it is made.
// `windowServer`, `powerSources`, `screenCapture`, `powerManagement`, `eventPoster`,
// `accessibility`, `workspace` and `windowList` may be empty where a desktop lacks the service:
// their users then see no displays, no internal battery, nothing to capture, a display that is
// never asleep and cannot be kept awake, post no input and find no windows or applications.
// Every other member is always present.
struct Platform {
    std::shared_ptr<Defaults> defaults;
    std::shared_ptr<HostFacts> hostFacts;
    std::shared_ptr<ServiceAdvertiser> serviceAdvertiser;
    std::shared_ptr<SerialPorts> serialPorts;
    std::shared_ptr<SecretStore> secretStore;
    std::shared_ptr<CompressionService> compression;
    std::shared_ptr<ScreenCaptureService> screenCapture;
    std::shared_ptr<LoginItems> loginItems;
    std::shared_ptr<SystemLog> systemLog;
    std::shared_ptr<WindowServer> windowServer;
    std::shared_ptr<PowerSources> powerSources;
    std::shared_ptr<PowerManagement> powerManagement;
    std::shared_ptr<Alerts> alerts;
    std::shared_ptr<InputAccess> inputAccess;
    std::shared_ptr<Appearance> appearance;
    std::shared_ptr<EventPoster> eventPoster;
    std::shared_ptr<Accessibility> accessibility;
    std::shared_ptr<Workspace> workspace;
    std::shared_ptr<WindowList> windowList;
    std::shared_ptr<EventTap> eventTap;
    std::shared_ptr<CursorDisplay> cursorDisplay;
    std::shared_ptr<SystemSound> systemSound;
};

}  // namespace quarn
