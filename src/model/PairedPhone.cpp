/*
 * Compares remembered phones and converts their list to and from JSON. Encoding tolerates
 * ill-formed text in names, while decoding is all or nothing: an entry is checked for presence,
 * then types, then Base64 before it is added, and the first failure ends the whole read.
 */
#include "model/PairedPhone.hpp"

#include "base/Base64.hpp"
#include "base/BoundedJson.hpp"
#include "base/UnicodeText.hpp"

#include <nlohmann/json.hpp>

namespace quarn {

using nlohmann::ordered_json;

namespace {

// The list and its objects are 2 deep; members of later versions may nest a little further.
constexpr std::size_t kMaxDepth = 16;

}  // namespace

// A precomposed é equals an e followed by a combining accent here, so equal phones may still be
// stored as different bytes.
bool operator==(const PairedPhone& a, const PairedPhone& b)
{
    return a.key == b.key && UnicodeText::canonicallyEqual(a.name, b.name) &&
           UnicodeText::canonicallyEqual(a.model, b.model) && a.lastUsed == b.lastUsed;
}

Bytes PairedPhone::encodeList(const std::vector<PairedPhone>& phones)
{
    ordered_json array = ordered_json::array();
    for (const PairedPhone& phone : phones) {
        ordered_json object;
        object["key"] = Base64::encode(phone.key);
        object["name"] = phone.name;
        object["model"] = phone.model;
        object["lastUsed"] = phone.lastUsed.secondsSinceReferenceDate;
        array.push_back(std::move(object));
    }
    // Names come from the phone: replace ill-formed UTF-8 rather than fail the whole list.
    return bytesOf(array.dump(-1, ' ', false, ordered_json::error_handler_t::replace));
}

std::optional<std::vector<PairedPhone>> PairedPhone::decodeList(const Bytes& json)
{
    const std::string_view text(reinterpret_cast<const char*>(json.data()), json.size());
    auto document = BoundedJson::parse(text, kMaxDepth);
    // An empty array passes and yields an empty list, which a caller can tell from the nullopt of
    // a failure.
    if (!document || !document->is_array()) return std::nullopt;
    std::vector<PairedPhone> phones;
    for (const auto& object : *document) {
        if (!object.is_object()) return std::nullopt;
        auto key = object.find("key");
        auto name = object.find("name");
        auto model = object.find("model");
        auto lastUsed = object.find("lastUsed");
        // These checks must precede the reads below: an end iterator cannot be dereferenced, and
        // get_ref and get throw on a wrong type.
        if (key == object.end() || name == object.end() || model == object.end() || lastUsed == object.end()) {
            return std::nullopt;
        }
        // is_number also admits integers, so a date stored as 5 reads as 5.0.
        if (!key->is_string() || !name->is_string() || !model->is_string() || !lastUsed->is_number()) {
            return std::nullopt;
        }
        auto keyBytes = Base64::decode(key->get_ref<const std::string&>());
        if (!keyBytes) return std::nullopt;
        phones.push_back(
            PairedPhone{*keyBytes, name->get<std::string>(), model->get<std::string>(), Date{lastUsed->get<double>()}});
    }
    return phones;
}

}  // namespace quarn
