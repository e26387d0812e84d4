// Cost of handing jobs to a serial queue: posting alone, and a full round trip.

#include "base/ThreadQueue.hpp"

#include <benchmark/benchmark.h>

namespace {

void BM_ThreadQueueRoundTrip(benchmark::State& state)
{
    quarn::ThreadQueue queue("bench.queue");
    for (auto _ : state) queue.drain();
}
BENCHMARK(BM_ThreadQueueRoundTrip);

void BM_ThreadQueuePost(benchmark::State& state)
{
    quarn::ThreadQueue queue("bench.queue");
    long counter = 0;
    for (auto _ : state) queue.async([&counter] { ++counter; });
    queue.drain();
    benchmark::DoNotOptimize(counter);
}
BENCHMARK(BM_ThreadQueuePost);

}  // namespace
