#pragma once

#include <functional>
#include <memory>
#include <mutex>

namespace quarn {

template <typename Signature>
class LockedFunction;

// A callback field that its owner may replace from one thread while another thread calls it.
// A call runs the function that was set when the call began, outside the lock, so the function
// may replace itself. Calling an empty one does nothing.
template <typename... Args>
class LockedFunction<void(Args...)> {
public:
    using Function = std::function<void(Args...)>;

    LockedFunction() = default;
    LockedFunction(const LockedFunction&) = delete;
    LockedFunction& operator=(const LockedFunction&) = delete;

    LockedFunction& operator=(Function function)
    {
        auto shared = function ? std::make_shared<const Function>(std::move(function)) : nullptr;
        std::lock_guard lock(mutex_);
        function_ = std::move(shared);
        return *this;
    }

    explicit operator bool() const
    {
        std::lock_guard lock(mutex_);
        return function_ != nullptr;
    }

    void operator()(Args... args) const
    {
        std::shared_ptr<const Function> current;
        {
            std::lock_guard lock(mutex_);
            current = function_;
        }
        if (current) (*current)(args...);
    }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const Function> function_;
};

}  // namespace quarn
