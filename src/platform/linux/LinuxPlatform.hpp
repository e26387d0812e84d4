#pragma once

#include "platform/Platform.hpp"
#include "platform/linux/AvahiServiceAdvertiser.hpp"
#include "platform/linux/JsonFileDefaults.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace quarn::linux_desktop {

// The application's name in the desktop's folders, its desktop entry and its icon.
inline constexpr const char* kApplicationId = "jp.kalveno.quarn";

// What the desktop's services come upon that the user should know; the program writes it to the
// terminal. Each is called only when set.
struct Notices {
    // The settings file could not be read and was moved to this path: the settings start afresh.
    // Called while the platform is made.
    std::function<void(const std::filesystem::path&)> settingsMovedAside;
    // The settings could not be written to this file, for this reason: they last for this run only.
    // Once for each cause, on the settings' write queue or the thread that flushes them.
    JsonFileDefaults::SaveFailed settingsNotSaved;
    // Whether phones on the network can find this computer (see AvahiServiceAdvertiser).
    AvahiServiceAdvertiser::AvailabilityHandler discovery;
    // The X server cannot hold the pointer at the edge beside the phone (it lacks XFixes 5 or
    // XInput 2.3): every move of the mouse is watched instead. Called once, on the main thread.
    std::function<void()> everyMoveWatched;
    // For each display session, in English: which video encoder was chosen and why each other
    // candidate was passed over. Called on the thread that starts the session.
    std::function<void(const std::string& line)> encoder;
};

// The real services of a Linux desktop, except `alerts`: those are the application's dialogs,
// which the program installs itself.
Platform makePlatform(const Notices& notices = {});

// Where the connection log goes: "$XDG_STATE_HOME/jp.kalveno.quarn/connection.log" (with
// ~/.local/state when the variable is unset); none without an absolute HOME.
std::optional<std::filesystem::path> connectionLogFile();

// USB CDC-ACM serial devices, the dongle among them, appear in this folder under names that
// begin with this prefix ("ttyACM0", ...).
inline constexpr const char* kSerialDeviceFolder = "/dev";
inline constexpr const char* kSerialDevicePrefix = "ttyACM";

}  // namespace quarn::linux_desktop
