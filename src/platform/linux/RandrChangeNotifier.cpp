#include "platform/linux/RandrChangeNotifier.hpp"

#include <X11/Xlib.h>

namespace quarn::linux_desktop {

RandrChangeNotifier::RandrChangeNotifier(std::string displayName) : connection_(std::move(displayName))
{}

RandrChangeNotifier::~RandrChangeNotifier()
{
    descriptorWatch_.cancel();
}

Cancellable RandrChangeNotifier::subscribe(MainQueue& main, std::function<void()> changed)
{
    std::lock_guard lock(mutex_);
    if (descriptorWatch_.empty() || descriptorWatch_.cancelled()) {
        ::Display* x = connection_.get();
        if (!x) return {};
        // The first reading selects the notifications; from then on the descriptor tells of them.
        watch_.changed(connection_);
        XFlush(x);
        descriptorWatch_ = main.watchReadable(ConnectionNumber(x), [this] { readable(); });
    }
    Cancellable handle = Cancellable::make();
    subscribers_.push_back({handle, std::move(changed)});
    return handle;
}

void RandrChangeNotifier::readable()
{
    std::vector<std::function<void()>> calls;
    {
        std::lock_guard lock(mutex_);
        std::erase_if(subscribers_, [](const Subscriber& s) { return s.handle.cancelled(); });
        if (!watch_.changed(connection_)) return;
        // The backends' own connections may not have read the news yet: they read afresh.
        RandrChangeWatch::changedHere();
        for (const Subscriber& s : subscribers_) calls.push_back(s.changed);
        if (connection_.broken()) {
            // The server went away: its descriptor would read as ready for ever.
            descriptorWatch_.cancel();
            subscribers_.clear();
        }
    }
    for (const auto& call : calls) call();
}

}  // namespace quarn::linux_desktop
