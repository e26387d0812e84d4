#pragma once

#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace quarn::testing {

// A program started for a test with its standard error captured line by line. The process is
// killed when the object goes, if it still runs.
class ChildProcess {
public:
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                 const std::vector<std::pair<std::string, std::string>>& environment);
    ~ChildProcess();

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Reads standard error until a line containing `text` arrives (true) or the stream ends or
    // `limitSeconds` pass without it (false).
    bool waitForLine(const std::string& text, double limitSeconds);

    void signal(int signalNumber);

    // Waits for the process to end and returns its exit status, or none when it was ended by a
    // signal or did not end within `limitSeconds` (it is then killed).
    std::optional<int> waitForExit(double limitSeconds);

    const std::string& output() const { return output_; }
    // The process identifier while it runs, -1 after waitForExit saw it end.
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int errFd_ = -1;
    std::string output_;
    std::size_t scanned_ = 0;
};

}  // namespace quarn::testing
