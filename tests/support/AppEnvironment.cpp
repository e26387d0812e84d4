#include "support/AppEnvironment.hpp"

namespace quarn::testing {

std::vector<std::pair<std::string, std::string>> appEnvironment(const std::filesystem::path& home,
                                                                const std::filesystem::path& serialDevices)
{
    return {{"HOME", home.string()},
            {"XDG_CONFIG_HOME", (home / ".config").string()},
            {"XDG_DATA_HOME", (home / ".local/share").string()},
            {"QUARN_SERIAL_DIR", serialDevices.string()}};
}

}  // namespace quarn::testing
