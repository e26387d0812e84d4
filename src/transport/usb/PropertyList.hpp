#pragma once

#include "base/Bytes.hpp"

#include <plist/plist.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace quarn {

// One owned property-list tree (libplist). Read access goes through the free functions below,
// which take borrowed nodes and check every type before use.
class PropertyList {
public:
    static PropertyList dictionary();
    static PropertyList array();

    // Decodes an XML property list; none when the bytes are not one.
    static std::optional<PropertyList> fromXml(std::span<const std::uint8_t> bytes);

    // The XML form; none when libplist cannot write it.
    std::optional<Bytes> xml() const;

    plist_t node() const { return node_.get(); }

    // Dictionary entries (the list must be a dictionary); a value replaces an entry of the same key.
    void set(const std::string& key, const std::string& text);
    void set(const std::string& key, std::uint64_t integer);
    void set(const std::string& key, PropertyList value);

    // Array elements (the list must be an array).
    void append(PropertyList value);

private:
    struct Free {
        void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
    };
    explicit PropertyList(plist_t node) : node_(node) {}

    std::unique_ptr<void, Free> node_;
};

// Typed reads of borrowed nodes: each gives nothing when the node is missing or of another type.
namespace PropertyListRead {
plist_t dictionaryAt(plist_t dictionary, const char* key);
plist_t arrayAt(plist_t dictionary, const char* key);
std::optional<std::string> textAt(plist_t dictionary, const char* key);
std::optional<std::uint64_t> integerAt(plist_t dictionary, const char* key);
bool isDictionary(plist_t node);
}  // namespace PropertyListRead

}  // namespace quarn
