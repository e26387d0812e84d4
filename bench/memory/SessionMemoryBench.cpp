// The program's resident memory over many sessions of one kind, on a private dummy-driver X
// server: the real binary (started as a user starts it, `--mode extended`) and a phone it knows
// that connects over TCP to 127.0.0.1, each time with the same pixels for an extended display.
// In each session the picture on the phone's display scrolls at 59.5 Hz for a while (the encoder
// works through full-size frames), then the phone leaves and, once the session has ended, the
// program's resident memory is read.
//
// The first sessions are the warm-up (the first encoder fixes how the allocator keeps its
// pictures); reported: memory after each session, and after the last against after the last of
// the warm-up, held to a bound. Exits with status 1 when memory grew beyond it, or when a change
// drawn reached no picture the phone decoded.
//
//   quarn_memory_bench [--program PATH] [--sessions 20] [--warm-up 2] [--bound-mb 4]

#include "platform/linux/X11WindowServer.hpp"
#include "support/ChangeSeries.hpp"
#include "support/ProcessMemory.hpp"
#include "support/ProgramUnderBench.hpp"
#include "support/PumpUntil.hpp"
#include "support/ScreenLayout.hpp"
#include "support/ScrollingPicture.hpp"
#include "support/XorgDummyServer.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace quarn;

constexpr int kPhoneWidth = 1178;
constexpr int kPhoneHeight = 2556;
constexpr double kChangesHz = 59.5;
constexpr int kChanges = 120;
constexpr double kLimitSeconds = 30;
// For a session to end (its encoder and pictures to go) before memory is read.
constexpr double kAfterSessionSeconds = 2;
constexpr double kMiB = 1024.0 * 1024.0;

struct Options {
    std::string program = QUARN_BINARY;
    int sessions = 20;
    int warmUp = 2;
    double boundMiB = 4;
};

std::optional<Options> parse(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (i + 1 >= argc) return std::nullopt;
        const std::string value = argv[++i];
        char* end = nullptr;
        if (name == "--program") {
            options.program = value;
        } else if (name == "--sessions" || name == "--warm-up") {
            const long number = std::strtol(value.c_str(), &end, 10);
            if (*end != '\0' || number < 1 || number > 1000) return std::nullopt;
            (name == "--sessions" ? options.sessions : options.warmUp) = static_cast<int>(number);
        } else if (name == "--bound-mb") {
            options.boundMiB = std::strtod(value.c_str(), &end);
            if (*end != '\0' || options.boundMiB < 0) return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    if (options.warmUp >= options.sessions) return std::nullopt;
    return options;
}

std::string mib(double bytes)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MiB", bytes / kMiB);
    return text;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::optional<Options> options = parse(argc, argv);
    if (!options) {
        std::fprintf(stderr, "usage: %s [--program PATH] [--sessions N] [--warm-up N] [--bound-mb N]\n", argv[0]);
        return 2;
    }
    testing::XorgDummyServer xorg;
    if (!xorg.running() || !xorg.useMainDisplay(testing::XorgDummyServer::k640x480)) {
        std::fprintf(stderr, "no dummy-driver X server\n%s\n", xorg.log().c_str());
        return 2;
    }
    bench::ProgramUnderBench program(options->program, xorg.displayName());
    if (!program.ready()) {
        std::fprintf(stderr, "the program did not come up\n%s\n", program.output().c_str());
        return 2;
    }
    linux_desktop::X11WindowServer windowServer(xorg.displayName());
    bench::movePointer(xorg.displayName(), 10, 10);
    std::printf("%d extended sessions of a %d x %d phone, %d changes at %.1f Hz each; resident memory after each\n",
                options->sessions, kPhoneWidth, kPhoneHeight, kChanges, kChangesHz);
    std::fflush(stdout);

    std::vector<long> resident;
    int unshown = 0;
    for (int session = 1; session <= options->sessions; ++session) {
        bench::StampProbe probe(bench::ScrollingPicture::kStampLeft, bench::ScrollingPicture::kStampTop);
        if (!program.connect(bench::ProgramUnderBench::hello(kPhoneWidth, kPhoneHeight, false), probe) ||
            !testing::pollUntil([&] { return probe.pictures() > 0; }, kLimitSeconds)) {
            std::fprintf(stderr, "no session %d\n%s\n", session, program.output().c_str());
            return 2;
        }
        const std::optional<Rect> area = bench::phoneDisplayArea(windowServer);
        if (!area) {
            std::fprintf(stderr, "the program made no display for the phone\n");
            return 2;
        }
        bench::ChangeSeries::Result result;
        {
            bench::ScrollingPicture picture(xorg.displayName(), *area);
            if (!picture.ready()) {
                std::fprintf(stderr, "cannot draw on the phone's display\n");
                return 2;
            }
            bench::ChangeSeries changes(picture);
            result = changes.run(probe, true, kChanges, kChangesHz);
        }
        program.leave();
        std::this_thread::sleep_for(std::chrono::duration<double>(kAfterSessionSeconds));
        resident.push_back(bench::processStatusBytes(program.pid(), "VmRSS"));
        unshown += result.unshown;
        std::printf("  %2d. %-12s (%.0f x %.0f display; %d of %d changes with a picture of their own, %d never shown)%s\n",
                    session, mib(static_cast<double>(resident.back())).c_str(), area->width, area->height,
                    result.delivered, result.drawn, result.unshown, session == options->warmUp ? "  end of warm-up" : "");
        std::fflush(stdout);
    }

    const long warm = resident[static_cast<std::size_t>(options->warmUp - 1)];
    const double growth = static_cast<double>(resident.back() - warm);
    const bool flat = growth <= options->boundMiB * kMiB;
    std::printf("\nafter session %d against after session %d: %+.1f MiB (bound %s)  %s\n", options->sessions,
                options->warmUp, growth / kMiB, mib(options->boundMiB * kMiB).c_str(), flat ? "ok" : "FAIL");
    std::printf("high-water mark (VmHWM): %s\n",
                mib(static_cast<double>(bench::processStatusBytes(program.pid(), "VmHWM"))).c_str());
    if (unshown > 0) std::printf("FAIL: %d changes that no picture showed\n", unshown);
    return flat && unshown == 0 ? 0 : 1;
}
