#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quarn {

// Splits one piece of work into parts that run at once: `run` hands the parts out to helper
// threads of its own and to the caller, and returns when every part is done. For work that a
// single thread makes wait too long (a whole picture to convert within a frame's time); the
// helpers sleep in between.
//
// Contract: `run` from one thread at a time; `work` must not call `run`.
class ForkJoin {
public:
    // `helpers` threads besides the caller's, named `threadName` for the system's tools.
    ForkJoin(std::size_t helpers, const std::string& threadName);
    ~ForkJoin();

    ForkJoin(const ForkJoin&) = delete;
    ForkJoin& operator=(const ForkJoin&) = delete;

    // The threads that work on a run, the caller's included.
    std::size_t threads() const { return helpers_.size() + 1; }
    // Calls `work(part)` for every part from 0 to `parts` - 1, each once, spread over the threads.
    void run(std::size_t parts, const std::function<void(std::size_t part)>& work);

private:
    void help();
    // Takes parts of the current run until none is left.
    void takeParts(std::unique_lock<std::mutex>& lock);

    std::mutex mutex_;
    std::condition_variable started_;
    std::condition_variable finished_;
    const std::function<void(std::size_t)>* work_ = nullptr;
    std::size_t parts_ = 0;
    std::size_t next_ = 0;
    std::size_t done_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> helpers_;
};

}  // namespace quarn
