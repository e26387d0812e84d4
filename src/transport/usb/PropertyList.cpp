/*
 * Wraps libplist trees so that one object owns the root and frees the whole tree with it. Values
 * are built by moving smaller trees into larger ones, which hands their ownership to the parent.
 * Reading works on borrowed nodes, and itemOfType() checks both the container and the entry's type
 * for the typed lookups.
 */
#include "transport/usb/PropertyList.hpp"

#include <cstdlib>
#include <limits>

namespace quarn {

PropertyList PropertyList::dictionary()
{
    return PropertyList(plist_new_dict());
}

PropertyList PropertyList::array()
{
    return PropertyList(plist_new_array());
}

std::optional<PropertyList> PropertyList::fromXml(std::span<const std::uint8_t> bytes)
{
    // libplist takes a 32-bit length, so a larger input would be cut by the cast below.
    if (bytes.empty() || bytes.size() > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    plist_t node = nullptr;
    plist_from_xml(reinterpret_cast<const char*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()), &node);
    // Success is judged by the node alone; the PropertyList made from it takes over freeing it.
    if (!node) return std::nullopt;
    return PropertyList(node);
}

std::optional<Bytes> PropertyList::xml() const
{
    char* text = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(node(), &text, &length);
    if (!text) return std::nullopt;
    // The text belongs to libplist, so it is copied out before being released with the library's
    // own function.
    Bytes out(text, text + length);
    plist_to_xml_free(text);
    return out;
}

void PropertyList::set(const std::string& key, const std::string& text)
{
    plist_dict_set_item(node(), key.c_str(), plist_new_string(text.c_str()));
}

void PropertyList::set(const std::string& key, std::uint64_t integer)
{
    plist_dict_set_item(node(), key.c_str(), plist_new_uint(integer));
}

void PropertyList::set(const std::string& key, PropertyList value)
{
    // release() empties the wrapper, so its destructor does not free a node the dictionary now
    // owns.
    plist_dict_set_item(node(), key.c_str(), static_cast<plist_t>(value.node_.release()));
}

void PropertyList::append(PropertyList value)
{
    plist_array_append_item(node(), static_cast<plist_t>(value.node_.release()));
}

namespace PropertyListRead {

namespace {

// Gives a borrowed node that stays the property of its tree: callers must not free it, nor use it
// after the tree is gone.
plist_t itemOfType(plist_t dictionary, const char* key, plist_type type)
{
    if (!isDictionary(dictionary)) return nullptr;
    plist_t item = plist_dict_get_item(dictionary, key);
    return item && plist_get_node_type(item) == type ? item : nullptr;
}

}  // namespace

bool isDictionary(plist_t node)
{
    return node && plist_get_node_type(node) == PLIST_DICT;
}

plist_t dictionaryAt(plist_t dictionary, const char* key)
{
    return itemOfType(dictionary, key, PLIST_DICT);
}

plist_t arrayAt(plist_t dictionary, const char* key)
{
    return itemOfType(dictionary, key, PLIST_ARRAY);
}

std::optional<std::string> textAt(plist_t dictionary, const char* key)
{
    plist_t item = itemOfType(dictionary, key, PLIST_STRING);
    if (!item) return std::nullopt;
    std::uint64_t length = 0;
    const char* text = plist_get_string_ptr(item, &length);
    if (!text) return std::nullopt;
    // Built from pointer and length, so the copy outlives the tree and keeps embedded zero bytes.
    return std::string(text, length);
}

std::optional<std::uint64_t> integerAt(plist_t dictionary, const char* key)
{
    plist_t item = itemOfType(dictionary, key, PLIST_UINT);
    if (!item) return std::nullopt;
    std::uint64_t value = 0;
    plist_get_uint_val(item, &value);
    return value;
}

}  // namespace PropertyListRead

}  // namespace quarn
