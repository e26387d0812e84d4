/*
 * Copies the simulated services' pointers into a `Platform`, so a test holding the `SimPlatform`
 * steers the same objects that the components use.
 */
#include "platform/sim/SimPlatform.hpp"

namespace quarn::sim {

Platform SimPlatform::platform() const
{
    Platform p;
    p.defaults = defaults;
    p.hostFacts = hostFacts;
    p.serviceAdvertiser = serviceAdvertiser;
    p.serialPorts = serialPorts;
    p.secretStore = secretStore;
    p.compression = compression;
    p.screenCapture = screenCapture;
    p.loginItems = loginItems;
    p.systemLog = systemLog;
    p.windowServer = windowServer;
    p.powerSources = powerSources;
    p.powerManagement = powerManagement;
    p.alerts = alerts;
    p.inputAccess = inputAccess;
    p.eventPoster = eventPoster;
    // One desktop object stands behind these three services, so they draw on the same state.
    p.accessibility = desktop;
    p.workspace = desktop;
    p.windowList = desktop;
    p.eventTap = eventTap;
    p.cursorDisplay = cursorDisplay;
    p.systemSound = systemSound;
    return p;
}

}  // namespace quarn::sim
