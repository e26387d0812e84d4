/*
 * Keeps the stored objects in a map, where storing replaces an earlier value and erasing a missing
 * key does nothing.
 */
#include "platform/sim/MemoryDefaults.hpp"

namespace quarn::sim {

std::optional<DefaultsValue> MemoryDefaults::storedObject(const std::string& key)
{
    if (auto it = values_.find(key); it != values_.end()) return it->second;
    return std::nullopt;
}

void MemoryDefaults::store(const std::string& key, const DefaultsValue& value)
{
    values_[key] = value;
}

void MemoryDefaults::erase(const std::string& key)
{
    values_.erase(key);
}

}  // namespace quarn::sim
