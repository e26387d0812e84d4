// One benchmark program for every bench/*.cpp. Benchmarks that compare against a reference
// measure both in the same run and report the ratio as a counter.
#include <benchmark/benchmark.h>

BENCHMARK_MAIN();
