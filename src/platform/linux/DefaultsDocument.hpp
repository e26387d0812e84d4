#pragma once

#include "platform/DefaultsValue.hpp"

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quarn::linux_desktop {

// The contents of the defaults file: one JSON object whose members are the stored objects, each
// as {"type": ..., "value": ...} so that its type survives the round trip (JSON alone cannot tell
// a signed from an unsigned number, or data from a string). An entry of a form this version
// cannot read (a newer version's, a hand edit) reads as missing but is kept as it stands until
// its key is set or removed.
class DefaultsDocument {
public:
    // Arrays and objects nested deeper than this make the whole text unreadable as a store. Our
    // own entries are 2 deep; the bound leaves other versions room and keeps every copy, comparison
    // and write of a kept entry shallow.
    static constexpr std::size_t kMaxDepth = 64;

    // The document of a file's text; none when the text is not a JSON object or nests too deep.
    static std::optional<DefaultsDocument> parse(std::string_view text);

    // The text of the file: one member per line, each written without indentation, so that the
    // text grows with what is stored and never with how deep it nests. Ill-formed UTF-8 in a key
    // is written repaired (values are repaired when set).
    std::string text() const;

    std::optional<DefaultsValue> value(const std::string& key) const;
    // Both answer whether the document changed.
    bool set(const std::string& key, const DefaultsValue& value);
    bool remove(const std::string& key);

private:
    std::map<std::string, DefaultsValue> values_;
    // Entries that did not decode, as they were in the file.
    std::map<std::string, nlohmann::json> kept_;
};

}  // namespace quarn::linux_desktop
