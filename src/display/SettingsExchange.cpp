/*
 * Keeps the shared settings and the phone's own in step between this computer and the phone.
 * Observers on Settings mark what an assignment calls for in two due flags, and catchUp turns
 * these into one send and, for a new shape, one shapeChanged call. While received stores a phone's
 * message the observers only mark, so several values end in a single catchUp. The phone's own
 * settings bypass Settings: patches from either side are merged into one optional copy.
 */
#include "display/SettingsExchange.hpp"

#include "base/Call.hpp"

#include <algorithm>
#include <utility>

namespace quarn {

namespace {

// The keys of a patch that belong to the phone's own settings, laid over `into`.
void takePhoneKeys(RemoteSettings& into, const RemoteSettings& patch)
{
    // A key the patch leaves empty keeps its value in `into`, so a patch can change a setting but
    // not clear it.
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

// `connected` and `send` are called without a test and must be set. Both observers capture `this`,
// so they have to be removed before the object goes.
SettingsExchange::SettingsExchange(Settings& settings, std::string computerId, Handlers handlers)
    : settings_(settings), computerId_(std::move(computerId)), handlers_(std::move(handlers))
{
    // Told once the value is stored. Every assignment counts, also one that repeats the value.
    qualityWatch_ = settings_.addDidChangeObserver([this](Settings::Property property) {
        if (property != Settings::Property::videoQuality || !handlers_.connected()) return;
        sharedDue_ = true;
        if (!receiving_) catchUp();
    });
    shapeWatch_ = settings_.addDidChangeObserver([this](Settings::Property property) {
        if (property != Settings::Property::displaySize && property != Settings::Property::notebookFit) return;
        if (!handlers_.connected()) return;
        // A new shape also makes the shared settings due, so the phone is sent them before
        // shapeChanged runs.
        sharedDue_ = shapeDue_ = true;
        if (!receiving_) catchUp();
    });
}

void SettingsExchange::catchUp()
{
    // Each flag is cleared before its work runs, so an assignment made by a called handler marks
    // it afresh instead of being wiped afterwards.
    if (std::exchange(sharedDue_, false)) sendShared();
    if (std::exchange(shapeDue_, false)) call(handlers_.shapeChanged);
}

SettingsExchange::~SettingsExchange()
{
    settings_.removeObserver(qualityWatch_);
    settings_.removeObserver(shapeWatch_);
}

// A message with both displaySize and notebookFit marks the shape twice but leads to one send and
// one shapeChanged. A raw value that converts to nothing leaves its setting alone, and the rest
// are still stored.
void SettingsExchange::received(const RemoteSettings& settings)
{
    // Told one by one, the display would restart in a shape half old, half new.
    receiving_ = true;
    if (settings.videoQuality) {
        if (auto quality = videoQualityFromRaw(*settings.videoQuality)) settings_.setVideoQuality(*quality);
    }
    if (settings.displaySize) {
        if (auto size = displaySizeFromRaw(*settings.displaySize)) settings_.setDisplaySize(*size);
    }
    if (settings.notebookFit) settings_.setNotebookFit(*settings.notebookFit);
    // Cleared before catchUp, so that assignments made by the handlers it calls are acted on at
    // once rather than only marked.
    receiving_ = false;
    catchUp();
    if (hasPhoneKeys(settings)) mergePhone(settings);
}

void SettingsExchange::setPhoneSettings(std::optional<RemoteSettings> settings)
{
    // The handler runs first, while phoneSettings() still returns the old value.
    call(handlers_.phoneSettingsChanging);
    phoneSettings_ = std::move(settings);
}

void SettingsExchange::mergePhone(const RemoteSettings& patch)
{
    RemoteSettings merged = phoneSettings_.value_or(RemoteSettings{});
    takePhoneKeys(merged, patch);
    setPhoneSettings(std::move(merged));
}

void SettingsExchange::phoneLeft()
{
    setPhoneSettings(std::nullopt);
}

void SettingsExchange::sendShared()
{
    RemoteSettings shared;
    shared.videoQuality = std::string(rawValue(settings_.videoQuality()));
    shared.displaySize = std::string(rawValue(settings_.displaySize()));
    shared.notebookFit = settings_.notebookFit();
    if (auto payload = shared.encode()) handlers_.send(std::move(*payload));
}

void SettingsExchange::sendAddresses()
{
    std::vector<std::string> addresses =
        handlers_.remoteAddresses ? handlers_.remoteAddresses() : std::vector<std::string>{};
    // Keeps the first six, the best ones; the minimum stops resize from padding a shorter list
    // with empty strings: 8 become 6, 3 stay 3.
    addresses.resize(std::min(addresses.size(), kMaxAddresses));
    RemoteSettings mac;
    mac.macID = computerId_;
    mac.macAddresses = std::move(addresses);
    if (auto payload = mac.encode()) handlers_.send(std::move(*payload));
}

void SettingsExchange::sendPhone(const RemoteSettings& patch)
{
    if (!handlers_.connected()) return;
    // Encoded before merging, so a patch that cannot be sent leaves the stored copy unchanged.
    std::optional<Bytes> payload = patch.encode();
    if (!payload) return;
    mergePhone(patch);
    handlers_.send(std::move(*payload));
}

}  // namespace quarn
