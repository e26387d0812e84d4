#pragma once

#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace quarn::testing {

// A program started for a test with its standard error captured line by line (and its standard
// output with it, when asked). The process is killed when the object goes, if it still runs.
class ChildProcess {
public:
    struct Options {
        // Standard output goes where standard error goes.
        bool captureOutput = false;
        // The process leads a process group of its own, as a command typed in a terminal does:
        // `signal` reaches every process it started, and all of them are killed at the end.
        bool ownProcessGroup = false;
    };

    ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                 const std::vector<std::pair<std::string, std::string>>& environment);
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                 const std::vector<std::pair<std::string, std::string>>& environment, Options options);
    ~ChildProcess();

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Reads standard error until a line containing `text` arrives (true) or the stream ends or
    // `limitSeconds` pass without it (false).
    bool waitForLine(const std::string& text, double limitSeconds);

    // Reads what the program writes within `limitSeconds` (or until its streams end) into
    // `output()`.
    void readFor(double limitSeconds);

    void signal(int signalNumber);

    // Stops reading: the program's next write to its standard error finds no reader, as with
    // `quarn 2>&1 | head -n 1`.
    void closeOutput();

    // Waits for the process to end and returns its exit status, or none when it was ended by a
    // signal or did not end within `limitSeconds` (it is then killed).
    std::optional<int> waitForExit(double limitSeconds);

    const std::string& output() const { return output_; }
    // The process identifier while it runs, -1 after waitForExit saw it end.
    pid_t pid() const { return pid_; }

private:
    // Waits up to `limitSeconds` for output and appends what came; false when none came (the
    // time passed, or the streams ended).
    bool readSome(double limitSeconds);

    pid_t pid_ = -1;
    bool ownProcessGroup_ = false;
    int errFd_ = -1;
    std::string output_;
    std::size_t scanned_ = 0;
};

}  // namespace quarn::testing
