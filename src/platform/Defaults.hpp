#pragma once

#include "platform/DefaultsValue.hpp"

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace quarn {

// The per-user key-value preferences of one application domain.
//
// Contract: every method may be called from any thread (the capture queue reads the store
// while the main thread writes it). A write is seen at once by every later read in the process;
// it reaches the backing store soon, not necessarily at once. Gathering writes is the backend's
// work, not its callers': a backend that persists to a file writes a lone change at once, a
// stream of changes at most once a second (the last change always among them), and nothing for
// a write that leaves the stored objects as they were. `flush` makes every write so far durable
// before it returns; the program calls it as it ends. Values registered as defaults live in
// memory only: they answer reads of keys that hold no stored object, and registering never
// overwrites or stores anything.
// The typed readers answer a missing key the way the original store does: false, 0, the empty
// string, no data. A stored object of another type is converted where the original store
// converts (numbers to each other and to Bool, number-like strings to numbers, "YES"/"true"
// strings to Bool) and otherwise reads as the missing answer.
class Defaults {
public:
    virtual ~Defaults() = default;

    void registerDefaults(const std::map<std::string, DefaultsValue>& values);

    // The stored object, else the registered default, else none.
    std::optional<DefaultsValue> object(const std::string& key);

    bool boolean(const std::string& key);
    std::int64_t integer(const std::string& key);
    double doubleValue(const std::string& key);
    std::optional<std::string> string(const std::string& key);
    std::optional<Bytes> data(const std::string& key);

    void set(const std::string& key, DefaultsValue value);
    void remove(const std::string& key);

    // Writes what is not yet in the backing store, on the calling thread.
    virtual void flush() {}

protected:
    // The backend's storage; called with the store's lock held.
    virtual std::optional<DefaultsValue> storedObject(const std::string& key) = 0;
    virtual void store(const std::string& key, const DefaultsValue& value) = 0;
    virtual void erase(const std::string& key) = 0;

private:
    std::mutex mutex_;
    std::map<std::string, DefaultsValue> registered_;
};

}  // namespace quarn
