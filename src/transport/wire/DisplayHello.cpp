/*
 * Converts the hello message between its struct and JSON bytes. Decoding hands a field-by-field
 * reader to decodeObject, which turns an Undecodable thrown for any key into an empty result, so
 * no half-filled hello gets out. The numbers are checked for type only, so zero or negative sizes
 * decode.
 */
#include "transport/wire/DisplayHello.hpp"

#include "transport/wire/WireJson.hpp"

namespace quarn {

std::optional<DisplayHello> DisplayHello::decode(const Bytes& payload)
{
    using namespace WireJson;
    return decodeObject(payload, [](const nlohmann::json& object) {
        DisplayHello hello;
        hello.pixelWidth = requiredField<std::int64_t>(object, "pixelWidth");
        hello.pixelHeight = requiredField<std::int64_t>(object, "pixelHeight");
        hello.scale = requiredField<std::int64_t>(object, "scale");
        hello.name = requiredField<std::string>(object, "name");
        hello.model = requiredField<std::string>(object, "model");
        hello.deviceID = requiredField<std::string>(object, "deviceID");
        // A missing or null flag stays empty, which is distinct from an explicit false.
        hello.hevc = optionalField<bool>(object, "hevc");
        hello.mirror = optionalField<bool>(object, "mirror");
        return hello;
    });
}

std::optional<Bytes> DisplayHello::encode() const
{
    nlohmann::json object = {{"pixelWidth", pixelWidth}, {"pixelHeight", pixelHeight}, {"scale", scale}, {"name", name},
                             {"model", model},           {"deviceID", deviceID}};
    WireJson::put(object, "hevc", hevc);
    WireJson::put(object, "mirror", mirror);
    return WireJson::encode(object);
}

}  // namespace quarn
