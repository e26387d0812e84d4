#pragma once

#include <utility>

namespace quarn::bench {

// A connected pair of non-blocking loopback TCP sockets: the Mac's end and the phone's end;
// -1 for both when they cannot be made. `window`, when positive, sets the Mac's send buffer and
// the phone's receive buffer (bytes), as a real network path holds far less than loopback does.
std::pair<int, int> loopbackPair(int window = 0);

}  // namespace quarn::bench
