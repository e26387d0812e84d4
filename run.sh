#!/usr/bin/env bash
# Installs what is missing, builds the program and the simulators, and runs the program in the
# foreground (Ctrl-C ends it), on the user's X desktop, or on a private one when DISPLAY is not set.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target quarn phone-sim dongle-sim usbmux-sim
exec scripts/with-desktop build/quarn "$@"
