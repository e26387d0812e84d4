#pragma once

#include "platform/Defaults.hpp"

namespace quarn::sim {

// A defaults store that lives in memory only.
class MemoryDefaults final : public Defaults {
public:
    // Every stored object (registered defaults left out), for tests to inspect. Not while
    // another thread writes.
    const std::map<std::string, DefaultsValue>& contents() const { return values_; }

protected:
    std::optional<DefaultsValue> storedObject(const std::string& key) override;
    void store(const std::string& key, const DefaultsValue& value) override;
    void erase(const std::string& key) override;

private:
    std::map<std::string, DefaultsValue> values_;
};

}  // namespace quarn::sim
