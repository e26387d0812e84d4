#!/usr/bin/env bash
# Installs what is missing, checks that the sources are laid out as .clang-format says, builds,
# runs every test, then builds the unit tests and the fuzz targets with AddressSanitizer and
# UndefinedBehaviorSanitizer, runs the unit tests there and runs each fuzz target briefly; last,
# builds the unit tests with ThreadSanitizer and runs those labelled "threaded", the components
# whose threads meet (see CMakeLists.txt).
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps
jobs=$(nproc)
stamp() { echo "== $(date +%H:%M:%S) $*"; }
lock=scripts/with-build-lock

stamp "layout of the sources"
scripts/check-format

stamp "build and test"
"$lock" build cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
"$lock" build cmake --build build -j "$jobs"
(cd build && ctest --output-on-failure -j "$jobs" --timeout 300)

stamp "unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
"$lock" build-asan scripts/configure-sanitized build-asan
"$lock" build-asan cmake --build build-asan -j "$jobs"
# The sanitizers probe memory through pipes of their own: a test that uses up every descriptor
# of the process takes those away, and is run by the other two stages only.
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j "$jobs" --timeout 300 -E 'ShortOfDescriptors')

stamp "fuzz targets"
scripts/run-fuzzers build-asan

stamp "threaded components under ThreadSanitizer"
"$lock" build-tsan scripts/configure-tsan build-tsan
"$lock" build-tsan cmake --build build-tsan -j "$jobs" --target quarn_threaded_tests quarn_ui_threaded_tests
# The tests carry the label; a stage that finds none fails rather than passing on nothing.
(cd build-tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --output-on-failure -j "$jobs" --timeout 300 -L threaded --no-tests=error)
stamp "done"
