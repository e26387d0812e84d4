#pragma once

#include "support/ChildProcess.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quarn::testing {

// The program itself run as a child process for a test, so that no real device or user file is
// touched: its user files stay under `home` (with its single-instance socket, so that test runs
// do not meet) and it looks for the dongle in `serialDevices` only. `extra` adds entries such as
// DISPLAY; `arguments` are its command line. Killed when the object goes, if it still runs.
class ProgramUnderTest : public ChildProcess {
public:
    using Environment = std::vector<std::pair<std::string, std::string>>;
    static constexpr double kLimitSeconds = 30;

    ProgramUnderTest(const std::string& binary, const std::filesystem::path& home,
                     const std::filesystem::path& serialDevices, const Environment& extra = {},
                     const std::vector<std::string>& arguments = {});

    // Waits for the line the program writes once it is up and serving.
    bool waitUntilReady(double limitSeconds = kLimitSeconds);

    // Asks the program to end as the session does (SIGTERM) and answers its exit status, or
    // none when it did not end by itself.
    std::optional<int> terminate(double limitSeconds = kLimitSeconds);
};

}  // namespace quarn::testing
