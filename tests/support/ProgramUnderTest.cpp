/*
 * Starts the program with an environment that points its user folders below `home`, then watches
 * its output and exit through `ChildProcess`. The folders and environment are prepared while the
 * base class's arguments are evaluated, so the runtime folder exists before the process starts.
 */
#include "support/ProgramUnderTest.hpp"

#include <signal.h>

namespace quarn::testing {

namespace {

ProgramUnderTest::Environment environmentOf(const std::filesystem::path& home,
                                            const std::filesystem::path& serialDevices,
                                            const ProgramUnderTest::Environment& extra)
{
    std::filesystem::create_directories(home / "run");
    // A runtime folder has to be accessible to its owner alone; replacing the mode also corrects a
    // folder left from an earlier run or widened by the umask.
    std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    ProgramUnderTest::Environment environment{{"HOME", home.string()},
                                              {"XDG_RUNTIME_DIR", (home / "run").string()},
                                              {"XDG_CONFIG_HOME", (home / ".config").string()},
                                              {"XDG_DATA_HOME", (home / ".local/share").string()},
                                              {"XDG_STATE_HOME", (home / ".local/state").string()},
                                              {"QUARN_SERIAL_DIR", serialDevices.string()}};
    // The test's own entries go after the fixed ones.
    environment.insert(environment.end(), extra.begin(), extra.end());
    return environment;
}

}  // namespace

ProgramUnderTest::ProgramUnderTest(const std::string& binary, const std::filesystem::path& home,
                                   const std::filesystem::path& serialDevices, const Environment& extra,
                                   const std::vector<std::string>& arguments)
    : ChildProcess(binary, arguments, environmentOf(home, serialDevices, extra), Options{.captureOutput = true})
{}

bool ProgramUnderTest::waitUntilReady(double limitSeconds)
{
    return waitForLine("quarn: ready", limitSeconds);
}

std::optional<int> ProgramUnderTest::terminate(double limitSeconds)
{
    // This is the inherited member with one argument, not the C library's `signal`.
    signal(SIGTERM);
    return waitForExit(limitSeconds);
}

}  // namespace quarn::testing
