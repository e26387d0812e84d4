#pragma once

#include <filesystem>
#include <optional>

namespace quarn::testing {

// The port the program run with `home` as its home listens on, from its connection log's line
// for it (47821 unless another program holds that one); none before that line is written.
std::optional<int> listeningPort(const std::filesystem::path& home);

}  // namespace quarn::testing
