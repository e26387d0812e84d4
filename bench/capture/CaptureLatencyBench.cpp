// The program against the simplest pipeline a user could assemble for the same job, measured side
// by side in one run on a private dummy-driver X server, at phone, large-phone and tablet sizes.
//
// - ours: the program itself (the real binary, as a user runs it), mirroring its main display to
//   a phone it knows that connects over TCP to 127.0.0.1, asks for a picture of the display's
//   exact size, acks every video message and decodes it;
// - ffmpeg: `ffmpeg -f x11grab` of the same area at 60 frames a second, libx264 ultrafast and
//   zero latency with 4 slice threads at the same bitrate (20 Mbit/s, the program's ceiling for
//   the quality "standard"), to a TCP socket on 127.0.0.1.
//
// One probe reads and decodes both streams. Every change drawn carries a stamp with its number
// (FrameStamp), so the probe tells which change each decoded picture shows. For each change:
// the time from the drawing (once the server has it) to the last byte of the first frame showing
// it (or a later change) read from the socket, and to that picture decoded. A change that never
// got its own frame counts all the same, with the time until a picture showed it. Reported per
// size, for a full-screen change at 60 Hz (the picture scrolls) and a 64 x 64 change at 10 Hz:
// p50, p90 and the largest of both times, changes delivered out of changes drawn, the video's
// bitrate as received, and the CPU per delivered change of the program's process and of
// ffmpeg's (and of the X server, which does the grabs of both). Then a live session of an
// extended display whose screen does not change (with the pointer off and over the phone's
// display), the program at rest, and its resident memory after each of the sessions.
//
//   quarn_capture_bench [--program PATH] [--sizes 750x1334,1178x2556,2048x2732] [--frames 600]
//                       [--small 100] [--load 0] [--idle-seconds 10]
//
// --load N keeps N more processes busy meanwhile, to see both under load.

#include "capture/ProgramUnderBench.hpp"
#include "platform/linux/X11WindowServer.hpp"
#include "support/ChangeSeries.hpp"
#include "support/FfmpegPipeline.hpp"
#include "support/FrameStamp.hpp"
#include "support/Percentile.hpp"
#include "support/ProcessCpu.hpp"
#include "support/ProcessMemory.hpp"
#include "support/PumpUntil.hpp"
#include "support/ScrollingPicture.hpp"
#include "support/SizedOutput.hpp"
#include "support/XorgDummyServer.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

// After every other header: the X headers define macros (None, Bool, Status) that clash.
#include <X11/Xlib.h>

namespace {

using namespace quarn;

constexpr std::int64_t kBitrate = 20'000'000;
constexpr double kFullHz = 60;
constexpr double kSmallHz = 10;
// The program starts a session at half its ceiling and reaches it after five calm seconds.
constexpr double kWarmSeconds = 7;
constexpr double kReferenceWarmSeconds = 3;
constexpr double kLimitSeconds = 30;
constexpr double kSettleAfterStartSeconds = 5;
constexpr double kMiB = 1024.0 * 1024.0;
// The phone of the idle sessions, as it says hello for an extended display.
constexpr int kPhoneWidth = 1178;
constexpr int kPhoneHeight = 2556;

struct Size {
    int width = 0;
    int height = 0;
};

struct Options {
    std::string program = QUARN_BINARY;
    std::vector<Size> sizes{{750, 1334}, {1178, 2556}, {2048, 2732}};
    int frames = 600;
    int small = 100;
    int load = 0;
    double idleSeconds = 10;
};

[[noreturn]] void usage(const char* name)
{
    std::fprintf(stderr,
                 "usage: %s [--program PATH] [--sizes WxH,...] [--frames N] [--small N] [--load N] "
                 "[--idle-seconds N]\n",
                 name);
    std::exit(2);
}

std::vector<Size> parseSizes(const std::string& text)
{
    std::vector<Size> sizes;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t comma = text.find(',', at);
        std::string one = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        Size size;
        char separator = 0;
        constexpr int kSmallest = 2 * bench::ScrollingPicture::kStripRows;
        if (std::sscanf(one.c_str(), "%d%c%d", &size.width, &separator, &size.height) != 3 || separator != 'x' ||
            size.width < kSmallest || size.height < kSmallest) {
            return {};
        }
        sizes.push_back(size);
        at = comma == std::string::npos ? text.size() : comma + 1;
    }
    return sizes;
}

Options parse(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (i + 1 >= argc) usage(argv[0]);
        const std::string value = argv[++i];
        if (name == "--program") {
            options.program = value;
        } else if (name == "--sizes") {
            options.sizes = parseSizes(value);
            if (options.sizes.empty()) usage(argv[0]);
        } else if (name == "--frames" || name == "--small" || name == "--load") {
            char* end = nullptr;
            const long number = std::strtol(value.c_str(), &end, 10);
            if (*end != '\0' || number < 0 || number >= bench::FrameStamp::kNumbers / 2) usage(argv[0]);
            (name == "--frames" ? options.frames : name == "--small" ? options.small : options.load) =
                static_cast<int>(number);
        } else if (name == "--idle-seconds") {
            char* end = nullptr;
            options.idleSeconds = std::strtod(value.c_str(), &end);
            if (*end != '\0' || options.idleSeconds <= 0) usage(argv[0]);
        } else {
            usage(argv[0]);
        }
    }
    return options;
}

void sleepFor(double seconds)
{
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// Processes that only spin, to load the machine.
class Load {
public:
    explicit Load(int processes)
    {
        for (int i = 0; i < processes; ++i) {
            pid_t pid = ::fork();
            if (pid == 0) {
                std::atomic<unsigned long> spin = 0;
                for (;;) spin.fetch_add(1, std::memory_order_relaxed);
            }
            if (pid > 0) pids_.push_back(pid);
        }
    }
    ~Load()
    {
        for (pid_t pid : pids_) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

private:
    std::vector<pid_t> pids_;
};

// CPU seconds of a set of processes between two moments.
struct CpuMeter {
    explicit CpuMeter(std::vector<pid_t> pids) : pids(std::move(pids)) { start(); }
    void start()
    {
        begin.clear();
        for (pid_t pid : pids) begin.push_back(bench::processCpuSeconds(pid));
    }
    std::vector<double> used() const
    {
        std::vector<double> seconds;
        for (std::size_t i = 0; i < pids.size(); ++i) seconds.push_back(bench::processCpuSeconds(pids[i]) - begin[i]);
        return seconds;
    }

    std::vector<pid_t> pids;
    std::vector<double> begin;
};

// What one side did with one series of changes, and the CPU it took.
struct Phase : bench::ChangeSeries::Result {
    double cpu = 0;      // the side's process
    double xorgCpu = 0;  // the X server meanwhile
};

Phase measure(bench::ChangeSeries& changes, bench::StampProbe& probe, bool fullScreen, int count, double hz,
              pid_t side, pid_t xorg)
{
    CpuMeter cpu({side, xorg});
    Phase phase;
    static_cast<bench::ChangeSeries::Result&>(phase) = changes.run(probe, fullScreen, count, hz);
    const std::vector<double> used = cpu.used();
    phase.cpu = used[0];
    phase.xorgCpu = used[1];
    return phase;
}

double maxOf(const std::vector<double>& values)
{
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

std::string ms(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f ms", seconds * 1000);
    return text;
}

std::string ratio(double ours, double reference)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", reference > 0 ? ours / reference : 0.0);
    return text;
}

void row(const std::string& name, const std::string& ours, const std::string& reference, const std::string& r = "")
{
    std::printf("  %-40s %-16s %-16s %s\n", name.c_str(), ours.c_str(), reference.c_str(), r.c_str());
}

void report(const std::string& title, const Phase& ours, const Phase& reference)
{
    std::printf("\n%s\n", title.c_str());
    row("", "ours", "ffmpeg", "ratio");
    for (auto [name, fraction] : {std::pair{"change -> decoded p50", 0.5}, std::pair{"  p90", 0.9}}) {
        const double a = bench::percentile(ours.toDecoded, fraction);
        const double b = bench::percentile(reference.toDecoded, fraction);
        row(name, ms(a), ms(b), ratio(a, b));
    }
    row("  max", ms(maxOf(ours.toDecoded)), ms(maxOf(reference.toDecoded)),
        ratio(maxOf(ours.toDecoded), maxOf(reference.toDecoded)));
    for (auto [name, fraction] : {std::pair{"change -> last byte read p50", 0.5}, std::pair{"  p90", 0.9}}) {
        const double a = bench::percentile(ours.toArrived, fraction);
        const double b = bench::percentile(reference.toArrived, fraction);
        row(name, ms(a), ms(b), ratio(a, b));
    }
    auto delivered = [](const Phase& p) {
        return std::to_string(p.delivered) + " / " + std::to_string(p.drawn);
    };
    row("changes delivered / drawn", delivered(ours), delivered(reference),
        ratio(static_cast<double>(ours.delivered) / std::max(1, ours.drawn),
              static_cast<double>(reference.delivered) / std::max(1, reference.drawn)));
    auto mbits = [](const Phase& p) {
        char text[32];
        std::snprintf(text, sizeof text, "%.1f Mbit/s", p.seconds > 0 ? p.bytes * 8 / p.seconds / 1e6 : 0.0);
        return std::string(text);
    };
    row("video received", mbits(ours), mbits(reference));
    auto perDelivered = [](double cpu, const Phase& p) { return cpu / std::max(1, p.delivered); };
    row("CPU per delivered change (process)", ms(perDelivered(ours.cpu, ours)),
        ms(perDelivered(reference.cpu, reference)),
        ratio(perDelivered(ours.cpu, ours), perDelivered(reference.cpu, reference)));
    row("  X server's CPU per delivered change", ms(perDelivered(ours.xorgCpu, ours)),
        ms(perDelivered(reference.xorgCpu, reference)));
    auto cores = [](double cpu, const Phase& p) {
        char text[32];
        std::snprintf(text, sizeof text, "%.2f", p.seconds > 0 ? cpu / p.seconds : 0.0);
        return std::string(text);
    };
    row("  cores busy (process / X server)", cores(ours.cpu, ours) + " / " + cores(ours.xorgCpu, ours),
        cores(reference.cpu, reference) + " / " + cores(reference.xorgCpu, reference));
    std::fflush(stdout);
}

std::string mib(long bytes)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / kMiB);
    return text;
}

std::string percentOfACore(double cpu, double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f %%", cpu / seconds * 100);
    return text;
}

void movePointer(const std::string& displayName, int x, int y)
{
    if (::Display* display = XOpenDisplay(displayName.c_str())) {
        XWarpPointer(display, 0, DefaultRootWindow(display), 0, 0, 0, 0, x, y);
        XSync(display, False);
        XCloseDisplay(display);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const Options options = parse(argc, argv);
    testing::XorgDummyServer xorg;
    if (!xorg.running() || bench::sizedOutput(xorg, options.sizes.front().width, options.sizes.front().height) == 0) {
        std::fprintf(stderr, "no dummy-driver X server\n%s\n", xorg.log().c_str());
        return 2;
    }
    bench::ProgramUnderBench program(options.program, xorg.displayName());
    if (!program.ready()) {
        std::fprintf(stderr, "the program did not come up\n%s\n", program.output().c_str());
        return 2;
    }
    std::printf("%s on %s; ffmpeg at %.0f Mbit/s; %d more busy processes\n", options.program.c_str(),
                xorg.displayName().c_str(), kBitrate / 1e6, options.load);
    std::fflush(stdout);
    Load load(options.load);

    // At rest once it has settled after its start.
    sleepFor(kSettleAfterStartSeconds);
    CpuMeter resting({program.pid(), xorg.pid()});
    sleepFor(options.idleSeconds);
    const std::vector<double> restingFirst = resting.used();
    std::vector<long> resident;
    std::vector<std::string> sessionNames;

    for (const Size& size : options.sizes) {
        if (bench::sizedOutput(xorg, size.width, size.height) == 0) {
            std::fprintf(stderr, "cannot give the display %d x %d\n", size.width, size.height);
            return 2;
        }
        const Rect area{0, 0, static_cast<double>(size.width), static_cast<double>(size.height)};
        movePointer(xorg.displayName(), size.width - 1, size.height - 1);
        bench::ScrollingPicture picture(xorg.displayName(), area);
        if (!picture.ready()) {
            std::fprintf(stderr, "cannot draw on the display\n");
            return 2;
        }
        bench::ChangeSeries changes(picture);

        Phase oursFull, oursSmall;
        {
            bench::StampProbe probe(bench::ScrollingPicture::kStampLeft, bench::ScrollingPicture::kStampTop);
            const DisplayHello hello{size.width,  size.height, 3,           "bench phone",
                                     "iPhone16,1", "B3NC",      std::nullopt, true};
            if (!program.connect(hello, probe) ||
                !testing::pollUntil([&] { return probe.pictures() > 0; }, kLimitSeconds)) {
                std::fprintf(stderr, "no session at %d x %d\n%s\n", size.width, size.height, program.output().c_str());
                return 2;
            }
            changes.warmUp(kWarmSeconds);
            oursFull = measure(changes, probe, true, options.frames, kFullHz, program.pid(), xorg.pid());
            oursSmall = measure(changes, probe, false, options.small, kSmallHz, program.pid(), xorg.pid());
            program.leave();
            sleepFor(2);
            resident.push_back(bench::processStatusBytes(program.pid(), "VmRSS"));
            sessionNames.push_back("mirror " + std::to_string(size.width) + " x " + std::to_string(size.height));
        }
        Phase referenceFull, referenceSmall;
        {
            bench::StampProbe probe(bench::ScrollingPicture::kStampLeft, bench::ScrollingPicture::kStampTop);
            bench::FfmpegPipeline ffmpeg(xorg.displayName(), area, kBitrate, probe);
            if (!ffmpeg.started() || !testing::pollUntil([&] { return probe.pictures() > 0; }, kLimitSeconds)) {
                std::fprintf(stderr, "the ffmpeg pipeline did not run: %s\n", ffmpeg.error().c_str());
                return 2;
            }
            changes.warmUp(kReferenceWarmSeconds);
            referenceFull = measure(changes, probe, true, options.frames, kFullHz, ffmpeg.pid(), xorg.pid());
            referenceSmall = measure(changes, probe, false, options.small, kSmallHz, ffmpeg.pid(), xorg.pid());
        }
        const std::string name = std::to_string(size.width) + " x " + std::to_string(size.height);
        report(name + ": full-screen change at 60 Hz", oursFull, referenceFull);
        report(name + ": 64 x 64 change at 10 Hz", oursSmall, referenceSmall);
    }

    // Extended displays on a screen that does not change: the pointer beside, then over it.
    std::printf("\nidle: a live extended display whose screen does not change, %.0f s each\n", options.idleSeconds);
    std::fflush(stdout);
    linux_desktop::X11WindowServer windowServer(xorg.displayName());
    for (bool over : {false, true}) {
        bench::StampProbe probe(0, 0);
        const DisplayHello hello{kPhoneWidth, kPhoneHeight, 3, "bench phone", "iPhone16,1", "B3NC", std::nullopt,
                                 std::nullopt};
        movePointer(xorg.displayName(), 10, 10);
        if (!program.connect(hello, probe) ||
            !testing::pollUntil([&] { return probe.pictures() > 0; }, kLimitSeconds)) {
            std::fprintf(stderr, "no extended session\n%s\n", program.output().c_str());
            return 2;
        }
        std::optional<Rect> shown;
        for (DisplayId id : windowServer.onlineDisplays()) {
            if (id != windowServer.mainDisplay()) shown = windowServer.bounds(id);
        }
        if (over && shown) {
            movePointer(xorg.displayName(), static_cast<int>(shown->x + shown->width / 2),
                        static_cast<int>(shown->y + shown->height / 2));
        }
        sleepFor(2);
        CpuMeter idle({program.pid(), xorg.pid()});
        sleepFor(options.idleSeconds);
        const std::vector<double> used = idle.used();
        std::printf("  pointer %-24s program %-10s X server %s\n",
                    over ? "over the phone's display" : "on the main display",
                    percentOfACore(used[0], options.idleSeconds).c_str(),
                    percentOfACore(used[1], options.idleSeconds).c_str());
        std::fflush(stdout);
        program.leave();
        sleepFor(2);
        resident.push_back(bench::processStatusBytes(program.pid(), "VmRSS"));
        sessionNames.push_back(std::string("extended, idle, pointer ") + (over ? "over it" : "beside it"));
    }

    resting.start();
    sleepFor(options.idleSeconds);
    const std::vector<double> restingAfter = resting.used();
    std::printf("\nthe program at rest (no phone)\n");
    std::printf("  before any session (%.0f s after its start): program %s, X server %s\n", kSettleAfterStartSeconds,
                percentOfACore(restingFirst[0], options.idleSeconds).c_str(),
                percentOfACore(restingFirst[1], options.idleSeconds).c_str());
    std::printf("  after the sessions: program %s, X server %s\n",
                percentOfACore(restingAfter[0], options.idleSeconds).c_str(),
                percentOfACore(restingAfter[1], options.idleSeconds).c_str());
    std::printf("\nresident memory of the program after each session\n");
    for (std::size_t i = 0; i < resident.size(); ++i) {
        std::printf("  %zu. %-40s %s\n", i + 1, sessionNames[i].c_str(), mib(resident[i]).c_str());
    }
    if (!resident.empty()) {
        std::printf("  after the last against after the first: %+.1f MiB\n",
                    static_cast<double>(resident.back() - resident.front()) / kMiB);
    }
    return 0;
}
