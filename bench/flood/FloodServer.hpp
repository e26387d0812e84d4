#pragma once

#include "transport/link/Ed25519Key.hpp"

#include <cstddef>

namespace quarn::bench {

// The phone the flooded server remembers: on its pairing list, admitted without a question.
// Both processes of the benchmark derive the same key.
Ed25519PrivateKey rememberedPhoneKey();

// The body of the server process: this program's extended display over the simulated desktop,
// its display server listening on every address of the benchmark's private network (its
// loopback interface), the remembered phone on the pairing list and the mode on when
// `extendedOn`. As the program does, it raises its descriptor limit as far as it may and sizes
// the room for unadmitted peers to it, or gives the room `places` when not 0. Writes
// "port N" and "places N" to standard output once it listens; when standard input closes it
// writes what it saw ("alerts-shown N", "alerts-most-open N", "log-lines N") and ends the
// process.
[[noreturn]] void runFloodServer(bool extendedOn, std::size_t places);

}  // namespace quarn::bench
