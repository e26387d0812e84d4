#pragma once

#include <cstdint>
#include <functional>
#include <map>

namespace quarn {

// Observers of a model's properties, told in the order they were added. An observer may add or
// remove observers while it is told: each round tells the observers present when it began.
// Not thread-safe: one thread owns the list and its model.
template <class... Args>
class ObserverList {
public:
    using Observer = std::function<void(Args...)>;
    using Id = std::uint64_t;

    Id add(Observer observer)
    {
        Id id = nextId_++;
        observers_.emplace(id, std::move(observer));
        return id;
    }

    void remove(Id id) { observers_.erase(id); }

    void notify(Args... args) const
    {
        auto observers = observers_;
        for (auto& [id, observer] : observers) observer(args...);
    }

private:
    std::map<Id, Observer> observers_;
    Id nextId_ = 1;
};

}  // namespace quarn
