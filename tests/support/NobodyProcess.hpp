#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>

namespace quarn::testing {

// The user id and group of "nobody": another user than the one the tests run as.
struct Nobody {
    uid_t uid;
    gid_t gid;
};
Nobody nobody();

// A process of another user: forked from the test, it becomes "nobody" (the tests run as root)
// and runs `work`, which calls `ready()` once the test may go on (a socket is bound, say) and
// answers a number for the test. Killed when the object goes, if it still runs.
class NobodyProcess {
public:
    using Work = std::function<int(const std::function<void()>& ready)>;
    // What the process answers when it could not become nobody.
    static constexpr int kNotNobody = -1;

    explicit NobodyProcess(const Work& work);
    ~NobodyProcess();

    NobodyProcess(const NobodyProcess&) = delete;
    NobodyProcess& operator=(const NobodyProcess&) = delete;

    // Waits up to `limitSeconds` of real time for `ready()`; false when it did not come (or the
    // process answered first, for instance with kNotNobody).
    bool waitUntilReady(double limitSeconds);

    // Waits up to `limitSeconds` of real time for the process's answer and its end.
    std::optional<int> answer(double limitSeconds);

private:
    pid_t pid_ = -1;
    int readyFd_ = -1;
    int answerFd_ = -1;
};

}  // namespace quarn::testing
