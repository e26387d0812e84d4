/*
 * Owns a descriptor and forwards its readiness from the reactor's thread to the owner's queue.
 */
#include "transport/net/ReactorWatch.hpp"

#include <unistd.h>

namespace quarn {

bool ReactorWatch::watch(SerialQueue& queue, std::function<void()> onReady)
{
    token_ = reactor_.add(fd_, [&queue, onReady = std::move(onReady)] { queue.async(onReady); });
    return token_ != 0;
}

void ReactorWatch::arm(bool readable, bool writable)
{
    if (token_ != 0) reactor_.arm(token_, fd_, readable, writable);
}

void ReactorWatch::close()
{
    if (fd_ < 0) return;
    // Removed before closing, because the system may give the number to a new descriptor at once.
    if (token_ != 0) reactor_.remove(token_, fd_);
    token_ = 0;
    ::close(fd_);
    fd_ = -1;
}

}  // namespace quarn
