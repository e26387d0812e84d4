#pragma once

#include "base/Bytes.hpp"

#include <optional>
#include <string>

namespace quarn {

// The user's store of secrets: generic-password items named by service and account, each
// holding a few bytes of data.
//
// Contract: every method may be called from any thread. `find` answers the item's data, or
// nothing when there is no such item or it cannot be read. `add` stores a new item and never
// replaces one: an existing item answers `duplicate` and keeps its data. Items are readable by
// this user only, and their data is never logged. `location` names where an item is kept, for
// the user to find it when it cannot be stored.
class SecretStore {
public:
    enum class AddStatus { success, duplicate, failure };
    struct AddResult {
        AddStatus status;
        // Why a `failure` happened, in the system's words (empty when it gave none).
        std::string error;
    };

    virtual ~SecretStore() = default;

    virtual std::optional<Bytes> find(const std::string& service, const std::string& account) = 0;
    virtual AddResult add(const std::string& service, const std::string& account, const Bytes& data) = 0;
    virtual std::string location(const std::string& service, const std::string& account) const = 0;
};

}  // namespace quarn
