/*
 * Turns the chosen signals into handler calls on the main queue by reading them from a signal
 * descriptor. Construction blocks the signals, opens the descriptor, then watches it. Destruction
 * cancels the watch before closing the descriptor, and leaves the signals blocked.
 */
#include "app/SignalWatcher.hpp"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <stdexcept>

namespace quarn {

sigset_t SignalWatcher::block(std::initializer_list<int> signals)
{
    sigset_t set;
    sigemptyset(&set);
    for (int s : signals) sigaddset(&set, s);
    if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) throw std::runtime_error("cannot block signals");
    return set;
}

SignalWatcher::SignalWatcher(MainQueue& main, std::initializer_list<int> signals, Handlers handlers)
{
    // Blocked in every thread created from now on, so only the descriptor sees them.
    sigset_t set = block(signals);
    fd_ = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (fd_ < 0) throw std::runtime_error("signalfd failed");
    int fd = fd_;
    watch_ = main.watchReadable(fd, [fd, handlers = std::move(handlers)] {
        signalfd_siginfo info;
        // Takes the pending signals in one wake; with none left, the non-blocking read returns -1
        // and ends the loop.
        while (::read(fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            handlers.signal(static_cast<int>(info.ssi_signo));
        }
    });
}

SignalWatcher::~SignalWatcher()
{
    watch_.cancel();
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace quarn
