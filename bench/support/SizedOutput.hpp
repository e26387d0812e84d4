#pragma once

#include "support/XorgDummyServer.hpp"

#include <cstdint>

namespace quarn::bench {

// Gives the dummy-driver X server's first output a mode of this size at the top left; the
// output's id, or 0 when that fails.
std::uint32_t sizedOutput(testing::XorgDummyServer& server, int width, int height);

}  // namespace quarn::bench
