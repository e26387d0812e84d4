#pragma once

#include "platform/SecretStore.hpp"

#include <map>
#include <mutex>
#include <utility>

namespace quarn::sim {

// The simulated keychain: items in memory, with counts of the calls and injectable failures.
class MemorySecretStore final : public SecretStore {
public:
    std::optional<Bytes> find(const std::string& service, const std::string& account) override;
    AddResult add(const std::string& service, const std::string& account, const Bytes& data) override;
    std::string location(const std::string& service, const std::string& account) const override;

    // Steering for tests.
    void setItem(const std::string& service, const std::string& account, Bytes data);
    std::optional<Bytes> item(const std::string& service, const std::string& account);
    void failNextFinds(int count);                        // the next `count` finds answer nothing
    void setAddFailure(std::optional<AddStatus> status);  // every add answers this and stores nothing
    // Why a failing add says it failed.
    static constexpr const char* kFailureText = "simulated failure";
    int findCount();
    int addCount();

private:
    using Key = std::pair<std::string, std::string>;

    std::mutex mutex_;
    std::map<Key, Bytes> items_;
    int findFailures_ = 0;
    std::optional<AddStatus> addFailure_;
    int finds_ = 0;
    int adds_ = 0;
};

}  // namespace quarn::sim
