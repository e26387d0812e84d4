#pragma once

#include <utility>

namespace quarn {

// Calls a handler of a `Handlers` struct with `arguments` when the owner set it; a handler left
// unset means the owner does not want to hear of it.
template <class Handler, class... Arguments>
void call(const Handler& handler, Arguments&&... arguments)
{
    if (handler) handler(std::forward<Arguments>(arguments)...);
}

}  // namespace quarn
