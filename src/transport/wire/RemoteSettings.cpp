/*
 * Converts partial settings between their struct and JSON, where an empty optional and an absent
 * key stand for each other. Text values are not checked against the known words, so an unknown
 * quality or size reaches the caller as it came. A new field needs a line in both decode and
 * encode under the same key.
 */
#include "transport/wire/RemoteSettings.hpp"

#include "transport/wire/WireJson.hpp"

#include <cmath>

namespace quarn {

std::optional<RemoteSettings> RemoteSettings::decode(const Bytes& payload)
{
    using namespace WireJson;
    return decodeObject(payload, [](const nlohmann::json& object) {
        RemoteSettings s;
        s.videoQuality = optionalField<std::string>(object, "videoQuality");
        s.displaySize = optionalField<std::string>(object, "displaySize");
        s.notebookFit = optionalField<bool>(object, "notebookFit");
        s.notebookEnabled = optionalField<bool>(object, "notebookEnabled");
        s.keyboardLayout = optionalField<std::string>(object, "keyboardLayout");
        s.padStyle = optionalField<std::string>(object, "padStyle");
        s.trackpadSpeed = optionalField<double>(object, "trackpadSpeed");
        s.avoidCorners = optionalField<bool>(object, "avoidCorners");
        s.avoidCornersExtended = optionalField<bool>(object, "avoidCornersExtended");
        s.macID = optionalField<std::string>(object, "macID");
        // An empty array gives a list that is present but empty, unlike a missing key; one element
        // that is not a string fails the whole message.
        s.macAddresses = optionalField<std::vector<std::string>>(object, "macAddresses");
        return s;
    });
}

std::optional<Bytes> RemoteSettings::encode() const
{
    using WireJson::put;
    // JSON has no form for these; like the platform's encoder, refuse rather than write null.
    if (trackpadSpeed && !std::isfinite(*trackpadSpeed)) return std::nullopt;
    // A default-made json value is null, and would be written as such if no field were set.
    // Starting from an object makes empty settings encode as {}, which decode accepts.
    nlohmann::json object = nlohmann::json::object();
    put(object, "videoQuality", videoQuality);
    put(object, "displaySize", displaySize);
    put(object, "notebookFit", notebookFit);
    put(object, "notebookEnabled", notebookEnabled);
    put(object, "keyboardLayout", keyboardLayout);
    put(object, "padStyle", padStyle);
    put(object, "trackpadSpeed", trackpadSpeed);
    put(object, "avoidCorners", avoidCorners);
    put(object, "avoidCornersExtended", avoidCornersExtended);
    put(object, "macID", macID);
    put(object, "macAddresses", macAddresses);
    return WireJson::encode(object);
}

}  // namespace quarn
