// What a crafted 64 KiB phone name costs the thread that shows it: `PeerText::shown` on the
// largest names a hello may carry, built to be as costly as a name can be (a tower of combining
// accents, a chain of joined emoji, one cluster of leading jamo, only controls, ill-formed
// bytes, bidirectional controls between letters, plain letters). The time is that of one call,
// in milliseconds; every such name must cost well under 10 ms, and what it leaves (the counter
// "shown_bytes") is at most 64 characters, which any text layout takes in a moment.

#include "model/PeerText.hpp"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

constexpr std::size_t kNameBytes = 64 * 1024;

std::string filled(const std::string& start, const std::string& piece)
{
    std::string out = start;
    while (out.size() + piece.size() <= kNameBytes) out += piece;
    return out;
}

struct Name {
    const char* what;
    std::string text;
};

const std::vector<Name>& names()
{
    static const std::vector<Name> all{
        {"accents", filled("a", "\u0301")},     {"joined emoji", filled("👨", "\u200D👨")},
        {"leading jamo", filled("", "\u1100")}, {"controls", filled("", "\n\x1b")},
        {"ill-formed", filled("", "\xff")},     {"bidi between letters", filled("", "a\u202E")},
        {"letters", filled("", "n")},
    };
    return all;
}

void shownName(benchmark::State& state)
{
    const Name& name = names()[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(name.what);
    std::size_t shownBytes = 0;
    for (auto _ : state) {
        std::string shown = quarn::PeerText::shown(name.text);
        shownBytes = shown.size();
        benchmark::DoNotOptimize(shown);
    }
    state.counters["shown_bytes"] = static_cast<double>(shownBytes);
}

}  // namespace

BENCHMARK(shownName)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);
