// The program's memory over many sessions of one kind, on a private dummy-driver X
// server: the real binary (started as a user starts it, `--mode extended`) and a phone it knows
// that connects over TCP to 127.0.0.1, each time with the same pixels for an extended display.
// In each session the picture on the phone's display scrolls at 59.5 Hz for 5 s (the encoder
// works through full-size frames), then the phone leaves and, once the session has ended, the
// program's resident memory is read, and its heap: the bytes in use and the bytes glibc keeps
// free, as a probe library loaded into the program tells them (bench/heap), and its open
// descriptors and threads.
//
// The first sessions are the warm-up (the first encoder fixes how the allocator keeps its
// pictures); reported: memory after each session, and after the last against after the last of
// the warm-up. Resident memory grows by what the allocator keeps free as well: each of its
// arenas (about 20 here, one per thread that allocated while others did) keeps up to 4 MiB free
// at its top (see FfmpegEncoder), and a session's threads seldom get the arenas the last one's
// had, so it rises in steps of up to a few MiB for many sessions with the heap in use flat.
// Held to bounds: the heap in use, which a leak would show, and resident memory less what the
// allocator keeps free, which memory outside the heap (stacks, mappings) would show; resident
// memory and what the allocator keeps free are reported. The descriptors and threads are
// reported after the last of the warm-up and after the last session; they must not grow over the
// second half of the sessions (a part of the program that starts on first use may add one early
// on): a session that leaves one behind would run the program out of them over a day of
// reconnections. Exits with status 1
// when any of these grew beyond its bound, or when a change drawn reached no picture the phone
// decoded.
//
//   quarn_memory_bench [--program PATH] [--probe PATH] [--sessions 20] [--warm-up 2] [--bound-mb 2]
//                      [--heap-bound-mb 1]

#include "platform/linux/X11WindowServer.hpp"
#include "support/ChangeSeries.hpp"
#include "support/ProcessMemory.hpp"
#include "support/ProgramHeap.hpp"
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
constexpr double kSessionSeconds = 5;
constexpr int kChanges = static_cast<int>(kChangesHz * kSessionSeconds);
constexpr double kLimitSeconds = 30;
// For a session to end (its encoder and pictures to go) before memory is read.
constexpr double kAfterSessionSeconds = 2;
constexpr double kProbeLimitSeconds = 5;
constexpr double kMiB = 1024.0 * 1024.0;

struct Options {
    std::string program = QUARN_BINARY;
    std::string probe = QUARN_HEAP_PROBE;
    int sessions = 20;
    int warmUp = 2;
    double boundMiB = 2;
    double heapBoundMiB = 1;
};

std::optional<Options> parse(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (i + 1 >= argc) return std::nullopt;
        const std::string value = argv[++i];
        char* end = nullptr;
        if (name == "--program" || name == "--probe") {
            (name == "--program" ? options.program : options.probe) = value;
        } else if (name == "--sessions" || name == "--warm-up") {
            const long number = std::strtol(value.c_str(), &end, 10);
            if (*end != '\0' || number < 1 || number > 1000) return std::nullopt;
            (name == "--sessions" ? options.sessions : options.warmUp) = static_cast<int>(number);
        } else if (name == "--bound-mb" || name == "--heap-bound-mb") {
            double& bound = name == "--bound-mb" ? options.boundMiB : options.heapBoundMiB;
            bound = std::strtod(value.c_str(), &end);
            if (*end != '\0' || bound < 0) return std::nullopt;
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

// Memory after the last session less after the last of the warm-up.
double growth(const std::vector<long>& figures, const Options& options)
{
    return static_cast<double>(figures.back() - figures[static_cast<std::size_t>(options.warmUp - 1)]);
}

// The growth of `figures` against its bound; true when within.
bool reportGrowth(const char* what, const std::vector<long>& figures, const Options& options, double boundMiB)
{
    const bool within = growth(figures, options) <= boundMiB * kMiB;
    std::printf("%-33s %+.1f MiB (bound %s)  %s\n", what, growth(figures, options) / kMiB, mib(boundMiB * kMiB).c_str(),
                within ? "ok" : "FAIL");
    return within;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::optional<Options> options = parse(argc, argv);
    if (!options) {
        std::fprintf(stderr,
                     "usage: %s [--program PATH] [--probe PATH] [--sessions N] [--warm-up N] [--bound-mb N] "
                     "[--heap-bound-mb N]\n",
                     argv[0]);
        return 2;
    }
    testing::XorgDummyServer xorg;
    if (!xorg.running() || !xorg.useMainDisplay(testing::XorgDummyServer::k640x480)) {
        std::fprintf(stderr, "no dummy-driver X server\n%s\n", xorg.log().c_str());
        return 2;
    }
    const bench::ProgramHeap heap(options->probe);
    bench::ProgramUnderBench program(options->program, xorg.displayName(), heap.environment());
    if (!program.ready()) {
        std::fprintf(stderr, "the program did not come up\n%s\n", program.output().c_str());
        return 2;
    }
    linux_desktop::X11WindowServer windowServer(xorg.displayName());
    bench::movePointer(xorg.displayName(), 10, 10);
    std::printf("%d extended sessions of a %d x %d phone, %d changes at %.1f Hz each; after each, resident memory "
                "and the heap in use and kept free\n",
                options->sessions, kPhoneWidth, kPhoneHeight, kChanges, kChangesHz);
    std::fflush(stdout);

    std::vector<long> resident;
    std::vector<long> inUse;
    std::vector<long> keptFree;
    std::vector<long> residentLessKeptFree;
    std::vector<long> descriptors;
    std::vector<long> threads;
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
        const std::optional<bench::ProgramHeap::Figures> figures = heap.read(program.pid(), kProbeLimitSeconds);
        if (!figures) {
            std::fprintf(stderr, "the heap probe in the program did not answer\n");
            return 2;
        }
        resident.push_back(bench::processStatusBytes(program.pid(), "VmRSS"));
        inUse.push_back(figures->inUseBytes);
        keptFree.push_back(figures->keptFreeBytes);
        residentLessKeptFree.push_back(resident.back() - figures->keptFreeBytes);
        descriptors.push_back(bench::processEntries(program.pid(), "fd"));
        threads.push_back(bench::processEntries(program.pid(), "task"));
        unshown += result.unshown;
        std::printf("  %2d. %-9s heap %-8s in use, %-8s free, %ld descriptors, %ld threads (%.0f x %.0f display; %d "
                    "of %d changes with a picture of their own, %d never shown)%s\n",
                    session, mib(static_cast<double>(resident.back())).c_str(),
                    mib(static_cast<double>(figures->inUseBytes)).c_str(),
                    mib(static_cast<double>(figures->keptFreeBytes)).c_str(), descriptors.back(), threads.back(),
                    area->width, area->height, result.delivered, result.drawn, result.unshown,
                    session == options->warmUp ? "  end of warm-up" : "");
        std::fflush(stdout);
    }

    std::printf("\nafter session %d against after session %d:\n", options->sessions, options->warmUp);
    std::printf("%-33s %+.1f MiB, of which the allocator keeps free %+.1f MiB\n", "resident memory",
                growth(resident, *options) / kMiB, growth(keptFree, *options) / kMiB);
    const bool heapFlat = reportGrowth("heap in use", inUse, *options, options->heapBoundMiB);
    const bool residentFlat =
        reportGrowth("resident less kept free", residentLessKeptFree, *options, options->boundMiB);
    // A count that could not be read (-1) fails too.
    const int halfway = options->warmUp + (options->sessions - options->warmUp) / 2;
    auto reportCount = [&](const char* what, const std::vector<long>& counts) {
        const long warm = counts[static_cast<std::size_t>(options->warmUp - 1)];
        const long middle = counts[static_cast<std::size_t>(halfway - 1)];
        const bool within = middle >= 0 && counts.back() >= 0 && counts.back() <= middle;
        std::printf("%-33s %ld after session %d, %ld after session %d, %ld after session %d  %s\n", what, warm,
                    options->warmUp, middle, halfway, counts.back(), options->sessions, within ? "ok" : "FAIL");
        return within;
    };
    const bool descriptorsFlat = reportCount("open descriptors", descriptors);
    const bool threadsFlat = reportCount("threads", threads);
    std::printf("high-water mark (VmHWM): %s\n",
                mib(static_cast<double>(bench::processStatusBytes(program.pid(), "VmHWM"))).c_str());
    if (unshown > 0) std::printf("FAIL: %d changes that no picture showed\n", unshown);
    return heapFlat && residentFlat && descriptorsFlat && threadsFlat && unshown == 0 ? 0 : 1;
}
