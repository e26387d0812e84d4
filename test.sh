#!/usr/bin/env bash
# Installs what is missing, builds, runs every test, then runs the unit tests again under
# AddressSanitizer and UndefinedBehaviorSanitizer, and builds and briefly runs the fuzz targets.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps
jobs=$(nproc)

echo "== build and test"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
(cd build && ctest --output-on-failure -j "$jobs" --timeout 300)

echo "== unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUARN_SANITIZE=ON -DQUARN_UNIT_TESTS_ONLY=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build-asan -j "$jobs" --target quarn_unit_tests
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j "$jobs" --timeout 300)

if ls fuzz/*Fuzzer.cpp >/dev/null 2>&1; then
  echo "== fuzz targets"
  scripts/run-fuzzers
fi
