#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace quarn {

// One thread that waits for socket readiness (epoll) on behalf of the socket connections and
// listeners made with it, and tells each one when its descriptor can be read or written. The
// callback runs on the reactor's thread and should only post a job to its owner's queue. The
// program makes one and hands it to what makes connections and listeners; it must outlive them.
class IoReactor {
public:
    using Token = std::uint64_t;

    IoReactor();
    ~IoReactor();
    IoReactor(const IoReactor&) = delete;
    IoReactor& operator=(const IoReactor&) = delete;

    // Registers `fd`, not yet watched. Returns 0 when the system refuses it.
    Token add(int fd, std::function<void()> onReady);
    // Watches `fd` for one readiness in the directions asked, then stops until armed again.
    void arm(Token token, int fd, bool readable, bool writable);
    // Stops watching `fd`; once this returns its callback is neither running nor called again.
    void remove(Token token, int fd);

private:
    void run();

    int epollFd_;
    int wakeFd_;
    std::mutex mutex_;
    std::map<Token, std::function<void()>> callbacks_;
    Token next_ = 1;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace quarn
