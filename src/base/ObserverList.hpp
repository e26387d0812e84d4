#pragma once

#include <cstdint>
#include <functional>
#include <map>

namespace quarn {

// Observers of a model's properties, told in the order they were added. An observer added with
// `add` is told before a change is made (it may still read the old value); one added with
// `addDidChange` is told once the change is made, after every observer of the change has been
// told, so it reads the new value. An observer may add or remove observers while it is told:
// each round tells the observers present when it began. Not thread-safe: one thread owns the
// list and its model.
template <class... Args>
class ObserverList {
public:
    using Observer = std::function<void(Args...)>;
    using Id = std::uint64_t;

    Id add(Observer observer) { return insert(willChange_, std::move(observer)); }
    Id addDidChange(Observer observer) { return insert(didChange_, std::move(observer)); }

    // Removes an observer of either kind.
    void remove(Id id)
    {
        willChange_.erase(id);
        didChange_.erase(id);
    }

    // Tells the observers of a change about to be made.
    void notify(Args... args) const { tell(willChange_, args...); }
    // Tells the did-change observers of a change just made; the model calls it after `notify`
    // and the change.
    void notifyDidChange(Args... args) const { tell(didChange_, args...); }

private:
    using Observers = std::map<Id, Observer>;

    Id insert(Observers& observers, Observer observer)
    {
        Id id = nextId_++;
        observers.emplace(id, std::move(observer));
        return id;
    }

    static void tell(const Observers& observers, Args... args)
    {
        auto present = observers;
        for (auto& [id, observer] : present) observer(args...);
    }

    Observers willChange_;
    Observers didChange_;
    Id nextId_ = 1;
};

}  // namespace quarn
