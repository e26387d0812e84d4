#!/usr/bin/env bash
# Installs what is missing, builds the program and the simulators (only what changed), and runs
# the program in the foreground (Ctrl-C ends it): on the user's X desktop, or on a private one
# when DISPLAY is not set. Arguments go to the program (./run.sh --help lists them). When the
# program already runs, it is only asked to open its settings window: no second desktop is
# started for it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build="$here/build"
lock="$here/scripts/with-build-lock"

"$here/scripts/install-deps"
if [ ! -f "$build/build.ninja" ]; then
  "$lock" "$build" cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
"$lock" "$build" cmake --build "$build" -j "$(nproc)" --target quarn phone-sim dongle-sim usbmux-sim

# Asked first, so that no second desktop is started only to hand over. Status 1: nothing runs
# yet, and what the program said about that is left out; 0: it ran and was told, or --help or
# --version was answered; 2: the arguments are wrong. Those say what they have to say.
status=0
answer=$("$build/quarn" --reopen "$@" 2>&1) || status=$?
if [ "$status" -ne 1 ]; then
  [ -z "$answer" ] || printf '%s\n' "$answer"
  exit "$status"
fi
exec "$here/scripts/with-desktop" "$build/quarn" "$@"
