/*
 * Keeps secrets in a map keyed by service and account, and answers finds and adds from it unless a
 * failure has been set up. One mutex guards the items, the counters and the failure settings, so a
 * test may steer the store while other threads use it.
 */
#include "platform/sim/MemorySecretStore.hpp"

namespace quarn::sim {

std::optional<Bytes> MemorySecretStore::find(const std::string& service, const std::string& account)
{
    std::lock_guard lock(mutex_);
    // Counted before the failure check, so failed finds count too. The item method neither counts
    // nor uses up a failure.
    ++finds_;
    // After failNextFinds(2), two finds answer nothing even for items that exist, and the third
    // looks in the map.
    if (findFailures_ > 0) {
        --findFailures_;
        return std::nullopt;
    }
    auto it = items_.find({service, account});
    if (it == items_.end()) return std::nullopt;
    return it->second;
}

SecretStore::AddResult MemorySecretStore::add(const std::string& service, const std::string& account, const Bytes& data)
{
    std::lock_guard lock(mutex_);
    ++adds_;
    // Unlike find failures, this one lasts until setAddFailure is given nullopt.
    if (addFailure_) return {*addFailure_, *addFailure_ == AddStatus::failure ? kFailureText : ""};
    // emplace leaves an existing item as it was, so a duplicate add keeps the old data, whereas
    // setItem overwrites it.
    if (!items_.emplace(Key{service, account}, data).second) return {AddStatus::duplicate, {}};
    return {AddStatus::success, {}};
}

std::string MemorySecretStore::location(const std::string& service, const std::string& account) const
{
    return "memory:" + service + "/" + account;
}

void MemorySecretStore::setItem(const std::string& service, const std::string& account, Bytes data)
{
    std::lock_guard lock(mutex_);
    items_[{service, account}] = std::move(data);
}

std::optional<Bytes> MemorySecretStore::item(const std::string& service, const std::string& account)
{
    std::lock_guard lock(mutex_);
    auto it = items_.find({service, account});
    if (it == items_.end()) return std::nullopt;
    return it->second;
}

void MemorySecretStore::failNextFinds(int count)
{
    std::lock_guard lock(mutex_);
    findFailures_ = count;
}

void MemorySecretStore::setAddFailure(std::optional<AddStatus> status)
{
    std::lock_guard lock(mutex_);
    addFailure_ = status;
}

int MemorySecretStore::findCount()
{
    std::lock_guard lock(mutex_);
    return finds_;
}

int MemorySecretStore::addCount()
{
    std::lock_guard lock(mutex_);
    return adds_;
}

}  // namespace quarn::sim
