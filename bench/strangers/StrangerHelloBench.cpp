// Phones the program has never seen, against the real program on a real X server with a window
// manager: with the extended display on, 26 unknown phones a second for 30 s each finish their
// handshake, say hello and leave again at once, so that the program asks the user about each and
// withdraws the question. Meanwhile the program's main thread is pinged through its
// single-instance socket (MainLoopPing), first for a few seconds with no phone, as the reference.
//
// Reported: the main thread's round trips (median, 99th percentile, slowest) with no phone and
// under the strangers, the phones that said hello and the questions the program asked. Exits
// non-zero, saying why, when the slowest round trip under the strangers passes kSlowestBound.
// `--program PATH` measures another build of the program.

#include "base/L10n.hpp"
#include "strangers/MainLoopPing.hpp"
#include "strangers/StrangerArrivals.hpp"
#include "support/ListeningPort.hpp"
#include "support/OpenboxWindowManager.hpp"
#include "support/Percentile.hpp"
#include "support/ProgramUnderTest.hpp"
#include "support/PumpUntil.hpp"
#include "support/TemporaryFolder.hpp"
#include "support/XorgDummyServer.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <optional>
#include <string>
#include <thread>

namespace {

using namespace quarn;

constexpr double kPhonesPerSecond = 26;
constexpr double kStrangersSeconds = 30;
// Each stranger leaves this long after its hello, while its question is open.
constexpr double kStaySeconds = 0.05;
constexpr double kReferenceSeconds = 5;
// The program's launch settles (its settings window opening) before the reference is taken.
constexpr double kSettleSeconds = 2;
// No peer input may cost the main thread more than 10 ms; a ping may wait behind a job or two.
constexpr double kSlowestBound = 0.050;
constexpr double kLimitSeconds = 30;

int fail(const std::string& why)
{
    std::fprintf(stderr, "stranger bench: %s\n", why.c_str());
    return 1;
}

// How many times the program said on its terminal that a phone asks to connect.
long questionsAsked(const std::string& output)
{
    const std::string asking = L10n::text("terminal.phone.asking %@ %@");
    const std::size_t first = asking.find("%@") + 2;
    const std::string marker = asking.substr(first, asking.find("%@", first) - first);
    long count = 0;
    for (std::size_t at = output.find(marker); at != std::string::npos; at = output.find(marker, at + 1)) ++count;
    return count;
}

void printRoundTrips(const char* name, const std::vector<double>& roundTrips)
{
    const double slowest = roundTrips.empty() ? 0 : *std::max_element(roundTrips.begin(), roundTrips.end());
    std::printf("  %-28s %6zu pings, median %6.2f ms, 99th %7.2f ms, slowest %7.2f ms\n", name, roundTrips.size(),
                bench::percentile(roundTrips, 0.5) * 1000, bench::percentile(roundTrips, 0.99) * 1000, slowest * 1000);
}

}  // namespace

int main(int argc, char** argv)
{
    std::string program = QUARN_BINARY;
    if (argc == 3 && std::strcmp(argv[1], "--program") == 0) program = argv[2];
    else if (argc != 1) return fail("usage: quarn_stranger_bench [--program PATH]");

    testing::XorgDummyServer server;
    if (!server.running()) return fail("the X server did not start:\n" + server.log());
    server.useMainDisplay(
        {"q1280x800", {"83.50", "1280", "1352", "1480", "1680", "800", "803", "809", "831", "-hsync", "+vsync"}});
    testing::OpenboxWindowManager windowManager(server.displayName());
    if (!windowManager.running()) return fail("openbox did not start:\n" + windowManager.output());

    // A first run, in English, the mode on.
    testing::TemporaryFolder home;
    testing::ProgramUnderTest app(program, home.path(), home.path() / "devices",
                                  {{"DISPLAY", server.displayName()}, {"LANG", "C"}, {"LC_ALL", "C"}},
                                  {"--mode", "extended"});
    if (!app.waitUntilReady(kLimitSeconds)) return fail("the program did not come up:\n" + app.output());
    std::optional<int> port;
    if (!testing::pollUntil([&] { return (port = testing::listeningPort(home.path())).has_value(); }, kLimitSeconds)) {
        return fail("the program did not listen:\n" + app.output());
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(kSettleSeconds));
    bench::MainLoopPing ping(home.path() / "run" / ("quarn-" + std::to_string(::getuid())));
    std::this_thread::sleep_for(std::chrono::duration<double>(kReferenceSeconds));
    const std::vector<double> reference = ping.take();

    bench::StrangerArrivals strangers(static_cast<std::uint16_t>(*port), kPhonesPerSecond, kStaySeconds);
    std::this_thread::sleep_for(std::chrono::duration<double>(kStrangersSeconds));
    const long greeted = strangers.stop();
    const std::vector<double> flooded = ping.take();
    const long unanswered = ping.stop();
    app.readFor(0.5);
    const long asked = questionsAsked(app.output());
    const std::optional<int> ended = app.terminate(kLimitSeconds);

    const auto slowestAt = std::max_element(flooded.begin(), flooded.end());
    const double slowest = flooded.empty() ? 0 : *slowestAt;
    // Where among the strangers the slowest came: the first question is shown for the first time.
    const double slowestAfter =
        std::accumulate(flooded.begin(), slowestAt, 0.0) +
        static_cast<double>(slowestAt - flooded.begin()) * bench::MainLoopPing::kIntervalSeconds;
    std::printf("unknown phones, %.0f a second for %.0f s, each leaving %.0f ms after its hello\n", kPhonesPerSecond,
                kStrangersSeconds, kStaySeconds * 1000);
    std::printf("  phones that said hello       %6ld\n", greeted);
    std::printf("  questions the program asked  %6ld\n", asked);
    std::printf("main thread round trips (a line to the single-instance socket)\n");
    printRoundTrips("no phone", reference);
    printRoundTrips("26 unknown phones a second", flooded);
    std::printf("  the slowest came %.1f s into the strangers\n", slowestAfter);
    std::printf("  slowest against no phone's   %6.1f x (bound %.0f ms)\n",
                slowest / std::max(1e-6, bench::percentile(reference, 1.0)), kSlowestBound * 1000);

    if (flooded.empty() || unanswered > 0) return fail("the program did not answer every ping");
    if (ended != 0) return fail("the program did not end cleanly:\n" + app.output());
    if (slowest > kSlowestBound) return fail("the main thread's slowest round trip passes the bound");
    return 0;
}
