#include "display/ExtendedDisplay.hpp"

#include <algorithm>

namespace quarn {

namespace {

// The phone is told at most this many of the addresses it may reach this computer under.
constexpr std::size_t kMaxAddresses = 6;

// The keys of a patch that belong to the phone's own settings, laid over `into`.
void takePhoneKeys(RemoteSettings& into, const RemoteSettings& patch)
{
    if (patch.notebookEnabled) into.notebookEnabled = patch.notebookEnabled;
    if (patch.keyboardLayout) into.keyboardLayout = patch.keyboardLayout;
    if (patch.padStyle) into.padStyle = patch.padStyle;
    if (patch.trackpadSpeed) into.trackpadSpeed = patch.trackpadSpeed;
    if (patch.avoidCorners) into.avoidCorners = patch.avoidCorners;
    if (patch.avoidCornersExtended) into.avoidCornersExtended = patch.avoidCornersExtended;
}

bool hasPhoneKeys(const RemoteSettings& patch)
{
    return patch.notebookEnabled || patch.keyboardLayout || patch.padStyle || patch.trackpadSpeed ||
           patch.avoidCorners || patch.avoidCornersExtended;
}

}  // namespace

void ExtendedDisplay::watchSettings()
{
    // Settings tells its observers before the value is stored: the work goes to a later main
    // job, which sees the stored value. Every assignment counts, also one that repeats the value.
    qualityWatch_ = settings_.addObserver([this](Settings::Property property) {
        if (property != Settings::Property::videoQuality || !hasClient_) return;
        later([](ExtendedDisplay& self) { self.sendSettings(); });
    });
    sizeWatch_ = settings_.addObserver([this](Settings::Property property) {
        if (property != Settings::Property::displaySize && property != Settings::Property::notebookFit) return;
        later([](ExtendedDisplay& self) {
            if (!self.hasClient_) return;
            self.sendSettings();
            if (self.status_ == Status::live && self.lastHello_) {
                DisplayHello hello = *self.lastHello_;
                self.begin(hello);
            }
        });
    });
}

void ExtendedDisplay::applyPhone(const RemoteSettings& settings)
{
    if (settings.videoQuality) {
        if (auto quality = videoQualityFromRaw(*settings.videoQuality)) settings_.setVideoQuality(*quality);
    }
    if (settings.displaySize) {
        if (auto size = displaySizeFromRaw(*settings.displaySize)) settings_.setDisplaySize(*size);
    }
    if (settings.notebookFit) settings_.setNotebookFit(*settings.notebookFit);
    if (hasPhoneKeys(settings)) mergePhone(settings);
}

void ExtendedDisplay::mergePhone(const RemoteSettings& patch)
{
    RemoteSettings merged = phoneSettings_.value_or(RemoteSettings{});
    takePhoneKeys(merged, patch);
    setPhoneSettings(std::move(merged));
}

void ExtendedDisplay::sendSettings()
{
    RemoteSettings shared;
    shared.videoQuality = std::string(rawValue(settings_.videoQuality()));
    shared.displaySize = std::string(rawValue(settings_.displaySize()));
    shared.notebookFit = settings_.notebookFit();
    if (auto payload = shared.encode()) send(WireType::settings, std::move(*payload));
}

void ExtendedDisplay::sendAddresses()
{
    std::vector<std::string> addresses = services_.remoteAddresses();
    addresses.resize(std::min(addresses.size(), kMaxAddresses));
    RemoteSettings mac;
    mac.macID = server_->mac().id;
    mac.macAddresses = std::move(addresses);
    if (auto payload = mac.encode()) send(WireType::settings, std::move(*payload));
}

void ExtendedDisplay::sendPhone(const RemoteSettings& patch)
{
    if (!hasClient_) return;
    std::optional<Bytes> payload = patch.encode();
    if (!payload) return;
    mergePhone(patch);
    send(WireType::settings, std::move(*payload));
}

}  // namespace quarn
