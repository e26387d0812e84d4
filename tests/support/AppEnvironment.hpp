#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace quarn::testing {

// Environment for running the program in a test: its user files stay under `home` and it looks
// for the dongle in `serialDevices` only, so no real device or user file is touched.
std::vector<std::pair<std::string, std::string>> appEnvironment(const std::filesystem::path& home,
                                                                const std::filesystem::path& serialDevices);

}  // namespace quarn::testing
