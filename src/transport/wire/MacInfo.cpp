#include "transport/wire/MacInfo.hpp"

#include "platform/HostFacts.hpp"
#include "platform/Platform.hpp"
#include "transport/link/QuarnIdentity.hpp"
#include "transport/wire/WireJson.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace quarn {

namespace {

constexpr const char* kFallbackName = "Mac";

std::string asciiLowercase(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return out;
}

}  // namespace

const MacInfo& MacInfo::current()
{
    // Built by the first reader; others wait for it (static initialisation is thread-safe).
    static const MacInfo info = [] {
        const Bytes publicKey = QuarnIdentity::key().publicKey();
        return build(QuarnIdentity::fingerprint(publicKey), *Platform::current().hostFacts);
    }();
    return info;
}

MacInfo MacInfo::build(std::string id, HostFacts& host)
{
    return MacInfo{std::move(id), host.computerName().value_or(kFallbackName), kindOf(host.modelName())};
}

std::string MacInfo::kindOf(std::string_view modelName)
{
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
