/*
 * Points the process's home variables at one temporary folder, which lasts until the program's
 * static objects are destroyed.
 */
#include "support/TestHome.hpp"

#include "support/TemporaryFolder.hpp"

#include <cstdlib>

namespace quarn::testing {

namespace {

struct TestHomeSetup {
    TemporaryFolder folder;
    TestHomeSetup()
    {
        ::setenv("HOME", folder.path().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (folder.path() / ".config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (folder.path() / ".local/share").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (folder.path() / ".local/state").c_str(), 1);
    }
};

TestHomeSetup& setup()
{
    // Built on the first call, so another static initialiser may ask for `testHome` before
    // `kMadeAtStart` has run.
    static TestHomeSetup s;
    return s;
}

// Made while the test program starts, before main runs any test.
[[maybe_unused]] const bool kMadeAtStart = (setup(), true);

}  // namespace

const std::filesystem::path& testHome()
{
    return setup().folder.path();
}

}  // namespace quarn::testing
