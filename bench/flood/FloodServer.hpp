#pragma once

#include "transport/link/Ed25519Key.hpp"

namespace quarn::bench {

// The phone the flooded server remembers: on its pairing list, admitted without a question.
// Both processes of the benchmark derive the same key.
Ed25519PrivateKey rememberedPhoneKey();

// The body of the server process: this program's extended display over the simulated desktop,
// its display server listening on 127.0.0.1 with 256 descriptors, the remembered phone on the
// pairing list and the mode on when `extendedOn`. Writes "port N" to standard output once it
// listens; when standard input closes it writes what it saw ("alerts-shown N",
// "alerts-most-open N", "log-lines N") and ends the process.
[[noreturn]] void runFloodServer(bool extendedOn);

}  // namespace quarn::bench
