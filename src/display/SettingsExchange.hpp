#pragma once

#include "base/Bytes.hpp"
#include "model/Settings.hpp"
#include "transport/wire/RemoteSettings.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quarn {

// The settings this computer and the connected phone share, kept in step. The video quality,
// the display size and the notebook fit go to the phone when asked and whenever one of them is
// assigned while a phone is connected; the phone's changes of them are stored in Settings. The
// phone's own settings (its keyboard, pad and corners) are kept as one copy merged from what it
// and this computer said. Main thread; the work of an assignment runs once the value is stored.
class SettingsExchange {
public:
    struct Handlers {
        // Whether a phone is connected now.
        std::function<bool()> connected;
        // Sends one settings message to the phone.
        std::function<void(Bytes payload)> send;
        // The display size or the notebook fit was assigned while a phone was connected; the
        // settings have gone out.
        std::function<void()> shapeChanged;
        // The phone's own settings are about to be assigned.
        std::function<void()> phoneSettingsChanging;
        // This computer's addresses for phones outside the local network, best first.
        std::function<std::vector<std::string>()> remoteAddresses;
    };

    // The phone is told at most this many of the addresses it may reach this computer under.
    static constexpr std::size_t kMaxAddresses = 6;

    // `computerId` is the identifier this computer gives phones.
    SettingsExchange(Settings& settings, std::string computerId, Handlers handlers);
    ~SettingsExchange();

    SettingsExchange(const SettingsExchange&) = delete;
    SettingsExchange& operator=(const SettingsExchange&) = delete;

    // What the phone last said of its own settings, with this computer's changes laid over it.
    const std::optional<RemoteSettings>& phoneSettings() const { return phoneSettings_; }

    // The phone sent settings: the shared ones are stored, its own merged. The values take effect
    // together: the phone hears the stored ones back, and the display takes its new shape, once.
    void received(const RemoteSettings& settings);
    // Sends a change of one of the phone's own settings, when a phone is connected.
    void sendPhone(const RemoteSettings& patch);
    // Sends the shared settings.
    void sendShared();
    // Sends this computer's identifier and its addresses for phones outside the local network.
    void sendAddresses();
    // The phone left: its own settings are forgotten.
    void phoneLeft();

private:
    // Sends the shared settings and restarts the display in its shape where changes call for it.
    void catchUp();
    void setPhoneSettings(std::optional<RemoteSettings> settings);
    void mergePhone(const RemoteSettings& patch);

    Settings& settings_;
    std::string computerId_;
    Handlers handlers_;
    std::optional<RemoteSettings> phoneSettings_;
    Settings::ObserverId qualityWatch_ = 0;
    Settings::ObserverId shapeWatch_ = 0;
    // While a message of the phone is being stored: what its values call for once all are.
    bool receiving_ = false;
    bool sharedDue_ = false;
    bool shapeDue_ = false;
};

}  // namespace quarn
