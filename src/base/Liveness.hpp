#pragma once

#include <memory>
#include <utility>

namespace quarn {

// Lets a job or callback that may run after its owner is gone (a timer, a queued job, an
// answer from an alert) see that it is gone. The owner keeps one as a member; `guard` wraps a
// callable that captures the owner plainly, so that it runs only while the owner lives.
//
// A guarded callable must run on the thread that destroys the owner (its queue): the check and
// the call are not atomic against the destruction.
class Liveness {
public:
    Liveness() = default;
    Liveness(const Liveness&) = delete;
    Liveness& operator=(const Liveness&) = delete;

    // `function`, run with the same arguments while the owner lives; nothing happens afterwards.
    template <class Function>
    auto guard(Function function) const
    {
        return
            [token = std::weak_ptr<const Token>(token_), function = std::move(function)](auto&&... arguments) mutable {
                if (!token.expired()) function(std::forward<decltype(arguments)>(arguments)...);
            };
    }

private:
    struct Token {};
    std::shared_ptr<const Token> token_ = std::make_shared<const Token>();
};

}  // namespace quarn
