/*
 * Runs one thread over an epoll set. A descriptor is registered under a token, armed for one
 * readiness at a time, and the loop turns each reported token into a call of the callback stored
 * for it. The callback map and the stop flag are shared under one mutex, which the loop holds
 * while it calls back.
 */
#include "transport/net/IoReactor.hpp"

#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace quarn {

namespace {
constexpr int kEventsPerWait = 64;
constexpr std::uint64_t kWakeToken = 0;
constexpr const char* kThreadName = "quarn.sockets";
}  // namespace

IoReactor::IoReactor()
{
    epollFd_ = ::epoll_create1(EPOLL_CLOEXEC);
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (epollFd_ < 0 || wakeFd_ < 0) throw std::runtime_error("the socket reactor cannot be created");
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = kWakeToken;
    ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, wakeFd_, &event);
    thread_ = std::thread([this] { run(); });
}

IoReactor::~IoReactor()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    // The flag is already set when this write wakes the loop. The eventfd is never read, so it
    // stays ready and the wake-up cannot be missed.
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(wakeFd_, &one, sizeof one);
    thread_.join();
    ::close(wakeFd_);
    ::close(epollFd_);
}

IoReactor::Token IoReactor::add(int fd, std::function<void()> onReady)
{
    std::lock_guard lock(mutex_);
    Token token = next_++;
    epoll_event event{};
    event.events = EPOLLONESHOT;
    event.data.u64 = token;
    if (::epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &event) != 0) return 0;
    callbacks_.emplace(token, std::move(onReady));
    return token;
}

void IoReactor::arm(Token token, int fd, bool readable, bool writable)
{
    epoll_event event{};
    std::uint32_t events = EPOLLONESHOT;
    if (readable) events |= EPOLLIN | EPOLLRDHUP;
    if (writable) events |= EPOLLOUT;
    event.events = events;
    event.data.u64 = token;
    ::epoll_ctl(epollFd_, EPOLL_CTL_MOD, fd, &event);
}

void IoReactor::remove(Token token, int fd)
{
    // The loop calls back with this mutex held, so taking it waits out a running callback. A
    // callback that called add or remove itself would deadlock.
    std::lock_guard lock(mutex_);
    ::epoll_ctl(epollFd_, EPOLL_CTL_DEL, fd, nullptr);
    callbacks_.erase(token);
}

void IoReactor::run()
{
    pthread_setname_np(pthread_self(), kThreadName);
    epoll_event events[kEventsPerWait];
    for (;;) {
        int count = ::epoll_wait(epollFd_, events, kEventsPerWait, -1);
        if (count < 0 && errno != EINTR) return;
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        for (int i = 0; i < count; ++i) {
            Token token = events[i].data.u64;  // a copy: the event structure is packed
            if (token == kWakeToken) continue;
            // Tokens are not reused, so an event collected before its descriptor was removed finds
            // no entry here and is dropped.
            auto it = callbacks_.find(token);
            if (it != callbacks_.end()) it->second();
        }
    }
}

}  // namespace quarn
