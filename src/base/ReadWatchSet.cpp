/*
 * Keeps a locked list of watched descriptors and polls them. The wait polls a copy of the list, so
 * adding a watch is not held up while poll blocks, though the new watch is seen only by the next
 * wait. Callbacks are handed back for the caller to run, outside the lock.
 */
#include "base/ReadWatchSet.hpp"

#include <poll.h>

#include <algorithm>
#include <cerrno>

namespace quarn {

Cancellable ReadWatchSet::add(int fd, Job onReadable)
{
    Cancellable handle = Cancellable::make();
    std::lock_guard lock(mutex_);
    watches_.push_back(Watch{fd, std::make_shared<Job>(std::move(onReadable)), handle});
    return handle;
}

bool ReadWatchSet::empty()
{
    std::lock_guard lock(mutex_);
    std::erase_if(watches_, [](const Watch& w) { return w.handle.cancelled(); });
    return watches_.empty();
}

ReadWatchSet::Ready ReadWatchSet::wait(int timeoutMs, int extraFd)
{
    std::vector<Watch> current;
    {
        std::lock_guard lock(mutex_);
        std::erase_if(watches_, [](const Watch& w) { return w.handle.cancelled(); });
        current = watches_;
    }
    std::vector<pollfd> fds;
    fds.reserve(current.size() + 1);
    for (const Watch& w : current) fds.push_back(pollfd{w.fd, POLLIN, 0});
    // Goes last, so that the indices of `fds` and `current` match.
    if (extraFd >= 0) fds.push_back(pollfd{extraFd, POLLIN, 0});

    Ready ready;
    int n = ::poll(fds.data(), fds.size(), timeoutMs);
    if (n <= 0) return ready;
    for (std::size_t i = 0; i < current.size(); ++i) {
        // Hang-ups and errors count as ready too.
        if (fds[i].revents == 0) continue;
        if (fds[i].revents & POLLNVAL) {
            current[i].handle.cancel();  // closed behind our back: stop watching it
            continue;
        }
        auto job = current[i].job;
        auto handle = current[i].handle;
        ready.jobs.push_back([job, handle] {
            // Checked again at the call, since an earlier callback of the same batch may have
            // cancelled this watch.
            if (!handle.cancelled()) (*job)();
        });
    }
    if (extraFd >= 0 && fds.back().revents != 0) ready.extraReadable = true;
    return ready;
}

}  // namespace quarn
