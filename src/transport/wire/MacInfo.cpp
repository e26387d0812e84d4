/*
 * Builds this computer's identity record and converts it to and from JSON. The build overload
 * taking a key derives the fingerprint and passes it to the other, which picks the name and
 * classifies the model. Decoding accepts any string as the kind, without checking it against the
 * words kindOf gives.
 */
#include "transport/wire/MacInfo.hpp"

#include "platform/HostFacts.hpp"
#include "transport/link/QuarnIdentity.hpp"
#include "transport/wire/WireJson.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace quarn {

namespace {

// The name of a computer that reports neither a name nor a host name.
constexpr const char* kFallbackName = "Computer";

// Changes only A to Z, whatever the locale; the bytes of multi-byte UTF-8 characters stay as they
// are.
std::string asciiLowercase(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return out;
}

}  // namespace

MacInfo MacInfo::build(std::string id, HostFacts& host)
{
    std::optional<std::string> name = host.computerName();
    // Only a missing computer name leads here; one that is present but empty is kept.
    if (!name) name = host.hostName();
    return MacInfo{std::move(id), name.value_or(kFallbackName), kindOf(host.modelName())};
}

MacInfo MacInfo::build(const Ed25519PrivateKey& key, HostFacts& host)
{
    return build(QuarnIdentity::fingerprint(key.publicKey()), host);
}

std::string MacInfo::kindOf(std::string_view modelName)
{
    // Needles are searched for in the lowered model name, so they must be lowercase themselves.
    // "Macmini9,1" gives "mini", while "Mac14,2" matches none and gives "desktop".
    static constexpr std::array<std::pair<const char*, const char*>, 7> kTests = {{
        {"macbook", "laptop"},
        {"imac", "imac"},
        {"mac mini", "mini"},
        {"macmini", "mini"},
        {"mac studio", "studio"},
        {"mac pro", "pro"},
        {"macpro", "pro"},
    }};
    const std::string lowered = asciiLowercase(modelName);
    for (const auto& [needle, kind] : kTests) {
        if (lowered.find(needle) != std::string::npos) return kind;
    }
    return "desktop";
}

std::optional<MacInfo> MacInfo::decode(const Bytes& payload)
{
    using namespace WireJson;
    return decodeObject(payload, [](const nlohmann::json& object) {
        return MacInfo{requiredField<std::string>(object, "id"), requiredField<std::string>(object, "name"),
                       requiredField<std::string>(object, "kind")};
    });
}

std::optional<Bytes> MacInfo::encode() const
{
    return WireJson::encode(nlohmann::json{{"id", id}, {"name", name}, {"kind", kind}});
}

}  // namespace quarn
