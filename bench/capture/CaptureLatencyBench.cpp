// The program against the simplest pipeline a user could assemble for the same job, on a private
// dummy-driver X server, along both roads a user streams by:
//
// - extended: the program itself (the real binary, started as a user starts it, `--mode
//   extended`) makes a display for a phone it knows, which connects over TCP to 127.0.0.1 with
//   the phone's pixel size, acks every video message and decodes it;
// - mirror: the same phone asks for a mirror of the main display, set to the size the program
//   gave the extended display, so that both roads stream the same pixels;
// - ffmpeg: `ffmpeg -f x11grab` of an area of that size at 60 frames a second, libx264 ultrafast
//   and zero latency with 4 slice threads at the same bitrate (20 Mbit/s, the program's ceiling
//   for the quality "standard"), to a TCP socket on 127.0.0.1.
//
// Each road is taken on a desktop at scale 1 and on a HiDPI desktop at scale 2 ("Xft.dpi" 96 and
// 192), where the program makes the phone's display at twice its points (1388 x 3012 for a phone
// of 1178 x 2556) and streams it at the phone's pixels; the main display of the mirror and of
// ffmpeg is given the size of the phone's display at each scale, and ffmpeg encodes what it
// grabs as it is.
//
// One probe reads and decodes every stream. Every change drawn carries a stamp with its number
// (FrameStamp), so the probe tells which change each decoded picture shows. For each change:
// the time from the request that draws it to the last byte of the first frame showing it (or a
// later change) read from the socket, and to that picture decoded. A change that never
// got its own frame counts all the same, with the time until a picture showed it; a change no
// picture showed at all is a failure: it is reported and the bench ends with status 1.
//
// Each run is one session (one ffmpeg) with a full-screen change at 59.5 Hz (the picture
// scrolls) and then a 64 x 64 change at 9.7 Hz: rates off the 60 Hz grid of ffmpeg's timer and of
// the program's capture, so that a run meets every phase of them instead of one. The runs of the
// three roads at both scales alternate (extended, mirror, ffmpeg at scale 1, the same at scale 2,
// extended, ...), several of each; reported per phone size, scale, road and rate: the median and
// the spread (lowest and highest) of the runs' p50, the median of their p90 and the largest time
// of all, changes delivered out of changes drawn, changes no picture showed, the video's bitrate
// as received, and the CPU per delivered change of the program's process and of ffmpeg's (and of
// the X server, which does the grabs of all), counted over the measured window only (from the
// first drawing until a picture showed the last change), the same for every side.
//
// The goals, each line marked ok or FAIL (and the bench then ends with status 1): at scale 2
// the extended road's full-screen change reaches the phone (last byte read, p50) in at most 0.6
// times ffmpeg's time, a whole-display repaint is decoded (p50) within 2.2 times the scale-1
// time, and at least 95% of the changes drawn at 59.5 Hz get a picture of their own.
// Then a live session of an extended display whose screen does not change (with the pointer off
// and over the phone's display), and the program at rest. Memory over many sessions is
// quarn_memory_bench's.
//
//   quarn_capture_bench [--program PATH] [--sizes 1178x2556,...] [--scales 1,2] [--frames 240]
//                       [--small 40] [--repeats 3] [--load 0] [--idle-seconds 5]
//
// --sizes are the phone's pixels; --load N keeps N more processes busy meanwhile, to see all
// roads under load.

#include "platform/linux/X11WindowServer.hpp"
#include "support/ChangeSeries.hpp"
#include "support/DesktopDpi.hpp"
#include "support/FfmpegPipeline.hpp"
#include "support/FrameStamp.hpp"
#include "support/Percentile.hpp"
#include "support/ProcessCpu.hpp"
#include "support/ProgramUnderBench.hpp"
#include "support/PumpUntil.hpp"
#include "support/ScreenLayout.hpp"
#include "support/ScrollingPicture.hpp"
#include "support/SizedOutput.hpp"
#include "support/XorgDummyServer.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace quarn;

constexpr std::int64_t kBitrate = 20'000'000;
// Off the 60 Hz grid (and the 10 Hz one) of the grabbing timers.
constexpr double kFullHz = 59.5;
constexpr double kSmallHz = 9.7;
// The program starts a session at half its ceiling and reaches it after five calm seconds.
constexpr double kWarmSeconds = 6;
constexpr double kReferenceWarmSeconds = 3;
constexpr double kLimitSeconds = 30;
constexpr double kSettleAfterStartSeconds = 5;
// For a session to end before the next one begins.
constexpr double kAfterSessionSeconds = 1;
// The phone of the idle sessions, as it says hello for an extended display.
constexpr int kPhoneWidth = 1178;
constexpr int kPhoneHeight = 2556;
// The dots per inch of a desktop at scale 1.
constexpr int kBaseDpi = 96;
constexpr int kLargestScale = 2;
// The goals at scale 2.
constexpr double kArrivalAgainstFfmpegGoal = 0.6;
constexpr double kRepaintAgainstScaleOneGoal = 2.2;
constexpr double kDeliveredShareGoal = 0.95;

struct Size {
    int width = 0;
    int height = 0;
};

std::string text(Size size)
{
    return std::to_string(size.width) + " x " + std::to_string(size.height);
}

struct Options {
    std::string program = QUARN_BINARY;
    std::vector<Size> sizes{{kPhoneWidth, kPhoneHeight}};
    std::vector<int> scales{1, kLargestScale};
    int frames = 240;
    int small = 40;
    int repeats = 3;
    int load = 0;
    double idleSeconds = 5;
};

[[noreturn]] void usage(const char* name)
{
    std::fprintf(stderr,
                 "usage: %s [--program PATH] [--sizes WxH,...] [--scales 1,2] [--frames N] [--small N] [--repeats N] "
                 "[--load N] [--idle-seconds N]\n",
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

// "1", "2" or "1,2"; empty when it is none of them.
std::vector<int> parseScales(const std::string& text)
{
    if (text == "1") return {1};
    if (text == "2") return {kLargestScale};
    if (text == "1,2") return {1, kLargestScale};
    return {};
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
        } else if (name == "--scales") {
            options.scales = parseScales(value);
            if (options.scales.empty()) usage(argv[0]);
        } else if (name == "--frames" || name == "--small" || name == "--repeats" || name == "--load") {
            char* end = nullptr;
            const long number = std::strtol(value.c_str(), &end, 10);
            if (*end != '\0' || number < 0 || number >= bench::FrameStamp::kNumbers / 2) usage(argv[0]);
            if (name == "--repeats" && number == 0) usage(argv[0]);
            (name == "--frames"    ? options.frames
             : name == "--small"   ? options.small
             : name == "--repeats" ? options.repeats
                                   : options.load) = static_cast<int>(number);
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

Phase measure(bench::ChangeSeries& changes, bench::StampProbe& probe, bool fullScreen, int count, double hz, pid_t side,
              pid_t xorg)
{
    Phase phase;
    static_cast<bench::ChangeSeries::Result&>(phase) = changes.run(probe, fullScreen, count, hz, {side, xorg});
    phase.cpu = phase.cpuSeconds[0];
    phase.xorgCpu = phase.cpuSeconds[1];
    return phase;
}

// One session of one road: both series of changes.
struct Run {
    Phase full;
    Phase small;
};

enum class Road { extended, mirror, reference };
constexpr std::array kRoads{Road::extended, Road::mirror, Road::reference};

// The runs of one road at one rate, in the order they ran.
using Runs = std::vector<Phase>;

// Runs each road along, on one X server with the program on it.
class Roads {
public:
    Roads(const Options& options, testing::XorgDummyServer& xorg, bench::ProgramUnderBench& program)
        : options_(options), xorg_(xorg), program_(program), windowServer_(xorg.displayName())
    {}

    // The size of the display the program makes for a phone of these pixels, from a session
    // that is not measured.
    std::optional<Size> extendedDisplaySize(Size phone)
    {
        bench::StampProbe probe(0, 0);
        const std::optional<Rect> area = startSession(phone, false, probe);
        endSession();
        if (!area) return std::nullopt;
        return Size{static_cast<int>(area->width), static_cast<int>(area->height)};
    }

    // One run of `road` for a phone of these pixels on a display of this size (the main display
    // has it already); none when the road could not be taken.
    std::optional<Run> run(Road road, Size phone, Size display)
    {
        const Rect main{0, 0, static_cast<double>(display.width), static_cast<double>(display.height)};
        bench::StampProbe probe(bench::ScrollingPicture::kStampLeft, bench::ScrollingPicture::kStampTop);
        if (road == Road::reference) {
            bench::FfmpegPipeline ffmpeg(xorg_.displayName(), main, kBitrate, probe);
            if (!ffmpeg.started() || !testing::pollUntil([&] { return probe.pictures() > 0; }, kLimitSeconds)) {
                std::fprintf(stderr, "the ffmpeg pipeline did not run: %s\n", ffmpeg.error().c_str());
                return std::nullopt;
            }
            return series(main, ffmpeg.pid(), kReferenceWarmSeconds, probe);
        }
        const std::optional<Rect> area = startSession(phone, road == Road::mirror, probe);
        std::optional<Run> result;
        if (area) probe.setDrawnWidth(static_cast<int>(area->width));
        if (area && area->width == display.width && area->height == display.height) {
            result = series(*area, program_.pid(), kWarmSeconds, probe);
        } else if (area) {
            std::fprintf(stderr, "the phone's display is %.0f x %.0f, not %s\n", area->width, area->height,
                         text(display).c_str());
        }
        endSession();
        return result;
    }

private:
    // A session of the program with the phone, the pointer in the main display's far corner;
    // the area it shows: the main display for a mirror, else the display made for the phone.
    std::optional<Rect> startSession(Size phone, bool mirror, bench::StampProbe& probe)
    {
        const std::optional<Rect> main = windowServer_.bounds(windowServer_.mainDisplay());
        if (main) {
            bench::movePointer(xorg_.displayName(), static_cast<int>(main->width) - 1,
                               static_cast<int>(main->height) - 1);
        }
        if (!main || !program_.connect(bench::ProgramUnderBench::hello(phone.width, phone.height, mirror), probe) ||
            !testing::pollUntil([&] { return probe.pictures() > 0; }, kLimitSeconds)) {
            std::fprintf(stderr, "no %s session for a %s phone\n%s\n", mirror ? "mirror" : "extended",
                         text(phone).c_str(), program_.output().c_str());
            return std::nullopt;
        }
        const std::optional<Rect> area = mirror ? main : bench::phoneDisplayArea(windowServer_);
        if (!area) std::fprintf(stderr, "the program made no display for the phone\n");
        return area;
    }

    void endSession()
    {
        program_.leave();
        sleepFor(kAfterSessionSeconds);
    }

    std::optional<Run> series(Rect area, pid_t side, double warmSeconds, bench::StampProbe& probe)
    {
        bench::ScrollingPicture picture(xorg_.displayName(), area);
        if (!picture.ready()) {
            std::fprintf(stderr, "cannot draw on the display\n");
            return std::nullopt;
        }
        bench::ChangeSeries changes(picture);
        changes.warmUp(warmSeconds);
        Run run;
        run.full = measure(changes, probe, true, options_.frames, kFullHz, side, xorg_.pid());
        run.small = measure(changes, probe, false, options_.small, kSmallHz, side, xorg_.pid());
        return run;
    }

    const Options& options_;
    testing::XorgDummyServer& xorg_;
    bench::ProgramUnderBench& program_;
    linux_desktop::X11WindowServer windowServer_;
};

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

std::string fixed(double value, const char* unit)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f%s", value, unit);
    return text;
}

void row(const std::string& name, const std::array<std::string, kRoads.size()>& values, const std::string& r = "")
{
    std::printf("  %-40s %-18s %-18s %-18s %s\n", name.c_str(), values[0].c_str(), values[1].c_str(), values[2].c_str(),
                r.c_str());
}

// One figure per run.
std::vector<double> perRun(const Runs& runs, const std::function<double(const Phase&)>& figure)
{
    std::vector<double> values;
    for (const Phase& phase : runs) values.push_back(figure(phase));
    return values;
}

double median(const std::vector<double>& values)
{
    return bench::percentile(values, 0.5);
}

double sum(const Runs& runs, const std::function<double(const Phase&)>& figure)
{
    double total = 0;
    for (const Phase& phase : runs) total += figure(phase);
    return total;
}

// Reports one rate of every road; answers the changes no picture showed, over all the roads.
int report(const std::string& title, const std::array<Runs, kRoads.size()>& roads)
{
    std::printf("\n%s\n", title.c_str());
    row("", {"extended", "mirror", "ffmpeg"}, "extended / ffmpeg");
    // Per road, its runs' values of `figure`: their median, and the row that shows it.
    auto medians = [&](const std::string& name, const std::function<double(const Phase&)>& figure) {
        std::array<double, kRoads.size()> m{};
        std::array<std::string, kRoads.size()> shown;
        for (std::size_t i = 0; i < roads.size(); ++i) {
            m[i] = median(perRun(roads[i], figure));
            shown[i] = ms(m[i]);
        }
        row(name, shown, ratio(m[0], m[2]));
    };
    auto spread = [&](const std::function<double(const Phase&)>& figure) {
        std::array<std::string, kRoads.size()> shown;
        for (std::size_t i = 0; i < roads.size(); ++i) {
            const std::vector<double> values = perRun(roads[i], figure);
            const auto [low, high] = std::minmax_element(values.begin(), values.end());
            char text[48];
            std::snprintf(text, sizeof text, "%.1f - %.1f ms", *low * 1000, *high * 1000);
            shown[i] = text;
        }
        row("  lowest - highest of the runs' p50", shown);
    };
    auto decodedP50 = [](const Phase& p) { return bench::percentile(p.toDecoded, 0.5); };
    auto arrivedP50 = [](const Phase& p) { return bench::percentile(p.toArrived, 0.5); };
    medians("change -> decoded p50 (median of runs)", decodedP50);
    spread(decodedP50);
    medians("  p90 (median of runs)", [](const Phase& p) { return bench::percentile(p.toDecoded, 0.9); });
    std::array<double, kRoads.size()> largest{};
    for (std::size_t i = 0; i < roads.size(); ++i) {
        for (const Phase& p : roads[i]) {
            for (double t : p.toDecoded) largest[i] = std::max(largest[i], t);
        }
    }
    row("  largest of all runs", {ms(largest[0]), ms(largest[1]), ms(largest[2])}, ratio(largest[0], largest[2]));
    medians("change -> last byte read p50 (median)", arrivedP50);
    spread(arrivedP50);

    std::array<std::string, kRoads.size()> delivered, unshown, video, cpu, xorgCpu, cores;
    int unshownChanges = 0;
    for (std::size_t i = 0; i < roads.size(); ++i) {
        const Runs& runs = roads[i];
        const double drawn = sum(runs, [](const Phase& p) { return p.drawn; });
        const double deliveredChanges = std::max(1.0, sum(runs, [](const Phase& p) { return p.delivered; }));
        const double notShown = sum(runs, [](const Phase& p) { return p.unshown; });
        const double seconds = sum(runs, [](const Phase& p) { return p.seconds; });
        const double processCpu = sum(runs, [](const Phase& p) { return p.cpu; });
        const double serverCpu = sum(runs, [](const Phase& p) { return p.xorgCpu; });
        unshownChanges += static_cast<int>(notShown);
        delivered[i] = std::to_string(static_cast<long>(sum(runs, [](const Phase& p) { return p.delivered; }))) +
                       " / " + std::to_string(static_cast<long>(drawn));
        unshown[i] = std::to_string(static_cast<long>(notShown)) + (notShown > 0 ? " FAIL" : "");
        video[i] =
            fixed(median(perRun(runs,
                                [](const Phase& p) {
                                    return p.seconds > 0 ? static_cast<double>(p.bytes) * 8 / p.seconds / 1e6 : 0.0;
                                })),
                  " Mbit/s");
        cpu[i] = ms(processCpu / deliveredChanges);
        xorgCpu[i] = ms(serverCpu / deliveredChanges);
        cores[i] = seconds > 0 ? fixed(processCpu / seconds, "") + " / " + fixed(serverCpu / seconds, "") : "-";
    }
    row("changes delivered / drawn (all runs)", delivered);
    row("changes no picture showed (all runs)", unshown);
    row("video received (median of runs)", video);
    row("CPU per delivered change (process)", cpu);
    row("  X server's CPU per delivered change", xorgCpu);
    row("  cores busy (process / X server)", cores);
    std::fflush(stdout);
    return unshownChanges;
}

// The roads' runs on a desktop at one scale.
struct Desktop {
    int scale;
    Size display;
    std::array<Runs, kRoads.size()> full;
    std::array<Runs, kRoads.size()> small;
};

// The goals at scale 2 against scale 1 and ffmpeg, for the full-screen changes; answers how many
// were missed.
int reportGoals(Size phone, const std::vector<Desktop>& desktops)
{
    const Desktop* one = nullptr;
    const Desktop* two = nullptr;
    for (const Desktop& desktop : desktops) (desktop.scale == 1 ? one : two) = &desktop;
    if (!two) return 0;
    constexpr std::size_t kExtended = 0;
    constexpr std::size_t kReference = 2;
    auto medianP50 = [](const Runs& runs, std::vector<double> Phase::*times) {
        return median(perRun(runs, [times](const Phase& p) { return bench::percentile(p.*times, 0.5); }));
    };
    int missed = 0;
    auto goal = [&missed](const char* name, double value, double bound, bool atMost) {
        const bool met = atMost ? value <= bound : value >= bound;
        missed += met ? 0 : 1;
        std::printf("  %-58s %.2f (goal %s %.2f)  %s\n", name, value, atMost ? "<=" : ">=", bound, met ? "ok" : "FAIL");
    };
    std::printf("\ngoals for a %s phone at scale 2, full-screen changes\n", text(phone).c_str());
    const double ours = medianP50(two->full[kExtended], &Phase::toArrived);
    const double reference = medianP50(two->full[kReference], &Phase::toArrived);
    goal("change -> last byte read p50, extended / ffmpeg", reference > 0 ? ours / reference : 0,
         kArrivalAgainstFfmpegGoal, true);
    if (one) {
        const double atOne = medianP50(one->full[kExtended], &Phase::toDecoded);
        const double atTwo = medianP50(two->full[kExtended], &Phase::toDecoded);
        goal("whole-display repaint decoded p50, scale 2 / scale 1", atOne > 0 ? atTwo / atOne : 0,
             kRepaintAgainstScaleOneGoal, true);
    }
    const double drawn = sum(two->full[kExtended], [](const Phase& p) { return p.drawn; });
    const double delivered = sum(two->full[kExtended], [](const Phase& p) { return p.delivered; });
    goal("changes with a picture of their own / changes drawn", drawn > 0 ? delivered / drawn : 0, kDeliveredShareGoal,
         false);
    std::fflush(stdout);
    return missed;
}

std::string percentOfACore(double cpu, double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f %%", cpu / seconds * 100);
    return text;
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

    Roads roads(options, xorg, program);
    int unshown = 0;
    int missedGoals = 0;
    for (const Size& phone : options.sizes) {
        std::vector<Desktop> desktops;
        for (int scale : options.scales) {
            const std::optional<Size> display = bench::setDesktopDpi(xorg.displayName(), kBaseDpi * scale)
                                                    ? roads.extendedDisplaySize(phone)
                                                    : std::nullopt;
            if (!display) {
                std::fprintf(stderr, "no display for a %s phone at scale %d\n", text(phone).c_str(), scale);
                return 2;
            }
            desktops.push_back(Desktop{scale, *display, {}, {}});
        }
        for (int repeat = 0; repeat < options.repeats; ++repeat) {
            for (Desktop& desktop : desktops) {
                if (!bench::setDesktopDpi(xorg.displayName(), kBaseDpi * desktop.scale) ||
                    bench::sizedOutput(xorg, desktop.display.width, desktop.display.height) == 0) {
                    std::fprintf(stderr, "cannot give the main display the size of a %s phone's display\n",
                                 text(phone).c_str());
                    return 2;
                }
                for (std::size_t i = 0; i < kRoads.size(); ++i) {
                    const std::optional<Run> run = roads.run(kRoads[i], phone, desktop.display);
                    if (!run) return 2;
                    desktop.full[i].push_back(run->full);
                    desktop.small[i].push_back(run->small);
                }
            }
        }
        for (const Desktop& desktop : desktops) {
            const std::string name = text(phone) + " phone at scale " + std::to_string(desktop.scale) + ", a " +
                                     text(desktop.display) + " display, " + std::to_string(options.repeats) +
                                     " runs a road";
            char rates[2][64];
            std::snprintf(rates[0], sizeof rates[0], ": full-screen change at %.1f Hz, %d a run", kFullHz,
                          options.frames);
            std::snprintf(rates[1], sizeof rates[1], ": 64 x 64 change at %.1f Hz, %d a run", kSmallHz, options.small);
            unshown += report(name + rates[0], desktop.full);
            unshown += report(name + rates[1], desktop.small);
        }
        missedGoals += reportGoals(phone, desktops);
    }
    bench::setDesktopDpi(xorg.displayName(), kBaseDpi);

    // Extended displays on a screen that does not change: the pointer beside, then over it.
    std::printf("\nidle: a live extended display whose screen does not change, %.0f s each\n", options.idleSeconds);
    std::fflush(stdout);
    linux_desktop::X11WindowServer windowServer(xorg.displayName());
    for (bool over : {false, true}) {
        bench::StampProbe probe(0, 0);
        bench::movePointer(xorg.displayName(), 10, 10);
        if (!program.connect(bench::ProgramUnderBench::hello(kPhoneWidth, kPhoneHeight, false), probe) ||
            !testing::pollUntil([&] { return probe.pictures() > 0; }, kLimitSeconds)) {
            std::fprintf(stderr, "no extended session\n%s\n", program.output().c_str());
            return 2;
        }
        const std::optional<Rect> shown = bench::phoneDisplayArea(windowServer);
        if (over && shown) {
            bench::movePointer(xorg.displayName(), static_cast<int>(shown->x + shown->width / 2),
                               static_cast<int>(shown->y + shown->height / 2));
        }
        sleepFor(2);
        CpuMeter idle({program.pid(), xorg.pid()});
        sleepFor(options.idleSeconds);
        const std::vector<double> used = idle.used();
        std::printf(
            "  pointer %-24s program %-10s X server %s\n", over ? "over the phone's display" : "on the main display",
            percentOfACore(used[0], options.idleSeconds).c_str(), percentOfACore(used[1], options.idleSeconds).c_str());
        std::fflush(stdout);
        program.leave();
        sleepFor(2);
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
    if (unshown > 0) std::printf("\nFAIL: %d changes that no picture showed\n", unshown);
    if (missedGoals > 0) std::printf("\nFAIL: %d goals missed\n", missedGoals);
    return unshown > 0 || missedGoals > 0 ? 1 : 0;
}
