/*
 * Prepares a test's runtime folder and returns the variables that redirect a program's folder
 * lookups.
 */
#include "support/AppEnvironment.hpp"

namespace quarn::testing {

std::vector<std::pair<std::string, std::string>> appEnvironment(const std::filesystem::path& home,
                                                                const std::filesystem::path& serialDevices)
{
    // The program's single-instance socket lives here, so that test runs do not meet.
    std::filesystem::create_directories(home / "run");
    // `replace` sets exactly owner-only access whatever the umask gave, as the XDG specification
    // demands of a runtime folder.
    std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    return {{"HOME", home.string()},
            {"XDG_RUNTIME_DIR", (home / "run").string()},
            {"XDG_CONFIG_HOME", (home / ".config").string()},
            {"XDG_DATA_HOME", (home / ".local/share").string()},
            {"QUARN_SERIAL_DIR", serialDevices.string()}};
}

}  // namespace quarn::testing
