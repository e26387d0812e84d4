// The display server against hostile hosts on the loopback interface, with this program's
// extended display (over the simulated desktop) deciding who is admitted, in three scenarios,
// each in a fresh server process with 256 descriptors:
//
// - a crowd (HostileCrowd: idle connections, unknown phones that say hello and stay silent,
//   phones flooding 64 MiB frames) with the extended display off, and again with it on, when
//   every unknown phone is one to ask the user about;
// - reconnect churn (ReconnectChurn: 64 connections of one host that connect again as soon as
//   they are closed, and StrangerChurn: 8 new phones that say hello and come back as other new
//   phones) for 20 s.
//
// Meanwhile the phone the server remembers connects (ten times during the churn, from another
// address than the churning host, its first bytes 20 ms after it connected) and must be
// welcomed within 2 s each time; it leaves again at once, which switches the mode off as a
// leaving phone does. Reported: the server's peak resident memory (the kernel's
// high-water mark), its resident memory before, at the end and (for the churn) some seconds
// after the end, its most open descriptors, the admission alerts it showed and most open at
// once, the lines its connection log was given, and the phone's time to its welcome. Exits
// non-zero, saying why, when a bound is passed or the phone is not welcomed in time.

#include "flood/FloodServer.hpp"
#include "flood/HostileCrowd.hpp"
#include "flood/ReconnectChurn.hpp"
#include "flood/RememberedPhone.hpp"
#include "flood/ServerProcess.hpp"
#include "flood/StrangerChurn.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using namespace quarn;
using namespace quarn::bench;
using SteadyClock = std::chrono::steady_clock;

// The server's whole process, libraries included; without the bounds on unadmitted peers the
// crowd makes it hold gigabytes.
constexpr long kMemoryBoundBytes = 64L * 1024 * 1024;
constexpr double kWelcomeBoundSeconds = 2.0;
// Long enough to see how late the phone gets in when it does not get in within the bound.
constexpr double kCrowdPhoneTimeoutSeconds = 20.0;
constexpr int kChurnPeers = 64;
constexpr int kChurnStrangers = 8;
constexpr double kChurnSeconds = 20.0;
constexpr int kChurnVisits = 10;
// A phone one Wi-Fi round trip away: its first bytes come this long after it has connected.
constexpr double kChurnPhoneFirstBytesDelaySeconds = 0.020;
// Past every handshake and hello timeout of the last connections of the churn.
constexpr double kChurnSettleSeconds = 12.0;
// What the server may keep once the churn has ended and settled: its allocator and libraries
// warm up by about 4 MiB whether the churn lasts 20 s or 60 s; the churn's own memory, when it
// was kept, came to tens of MiB.
constexpr long kChurnResidueBytes = 8L * 1024 * 1024;

double mebibytes(long bytes)
{
    return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

void raiseDescriptorLimit(rlim_t wanted)
{
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = std::min(wanted, limit.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

void sleepUntil(SteadyClock::time_point start, double seconds)
{
    std::this_thread::sleep_until(
        start + std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(seconds)));
}

// Samples the server's open descriptors on a thread of its own while it lives.
class DescriptorSampler {
public:
    explicit DescriptorSampler(const ServerProcess& server)
        : thread_([this, &server] {
              while (running_) {
                  most_ = std::max(most_.load(), server.openDescriptors());
                  std::this_thread::sleep_for(std::chrono::milliseconds(10));
              }
          })
    {}
    ~DescriptorSampler() { stop(); }
    int stop()
    {
        running_ = false;
        if (thread_.joinable()) thread_.join();
        return most_;
    }

private:
    std::atomic<bool> running_ = true;
    std::atomic<int> most_ = 0;
    std::thread thread_;
};

class Verdict {
public:
    void require(bool holds, const std::string& why)
    {
        if (holds) return;
        std::fprintf(stderr, "FAILED: %s\n", why.c_str());
        ok_ = false;
    }
    bool ok() const { return ok_; }

private:
    bool ok_ = true;
};

void printServerFigures(const std::map<std::string, long>& figures)
{
    auto figure = [&](const char* name) {
        auto it = figures.find(name);
        return it == figures.end() ? -1L : it->second;
    };
    std::printf("  admission alerts shown, most open    %8ld, %ld\n", figure("alerts-shown"),
                figure("alerts-most-open"));
    std::printf("  connection log lines                 %8ld\n", figure("log-lines"));
}

void crowd(const std::string& program, const std::filesystem::path& home, bool extendedOn, Verdict& verdict)
{
    const std::string name = std::string("crowd, extended display ") + (extendedOn ? "on" : "off");
    ServerProcess server(program, extendedOn, home);
    const long before = server.residentBytes();
    DescriptorSampler descriptors(server);
    HostileCrowd hostile(server.port());
    hostile.start();
    const Welcome welcome = welcomeRememberedPhone(server.port(), kCrowdPhoneTimeoutSeconds);
    const HostileCrowd::Figures figures = hostile.finish();
    const long peak = server.peakBytes();
    const long after = server.residentBytes();
    const int mostDescriptors = descriptors.stop();
    const std::map<std::string, long> reported = server.stop();

    std::printf("%s\n", name.c_str());
    std::printf("  server resident before               %8.1f MiB\n", mebibytes(before));
    std::printf("  server peak resident (VmHWM)         %8.1f MiB (bound %.0f MiB)\n", mebibytes(peak),
                mebibytes(kMemoryBoundBytes));
    std::printf("  server resident after the crowd      %8.1f MiB\n", mebibytes(after));
    std::printf("  server descriptors at most           %8d\n", mostDescriptors);
    std::printf("  idle connections opened             %8d of %d\n", figures.idleOpened,
                HostileCrowd::kIdleConnections);
    // The others were closed to make room before they had finished.
    std::printf("  silent phones that finished handshake%8d of %d\n", figures.silentGreeted,
                HostileCrowd::kSilentPhones);
    std::printf("  flooding connections closed          %8d of %d\n", figures.floodConnections,
                HostileCrowd::kFloodingPhones * HostileCrowd::kFloodRounds);
    std::printf("  flood bytes handed to the system     %8.1f MiB\n",
                mebibytes(static_cast<long>(figures.floodBytesSent)));
    std::printf("  remembered phone welcomed            %8s after %.3f s, %d tries\n", welcome.welcomed ? "yes" : "NO",
                welcome.seconds, welcome.tries);
    printServerFigures(reported);

    verdict.require(peak >= 0 && peak <= kMemoryBoundBytes,
                    name + ": the server's peak resident memory is above the bound");
    verdict.require(welcome.welcomed && welcome.seconds <= kWelcomeBoundSeconds,
                    name + ": the remembered phone was not welcomed within 2 s");
    auto mostOpen = reported.find("alerts-most-open");
    verdict.require(mostOpen != reported.end() && mostOpen->second <= 1,
                    name + ": more than one admission alert was open at once");
}

void churn(const std::string& program, const std::filesystem::path& home, Verdict& verdict)
{
    ServerProcess server(program, true, home);
    const long before = server.residentBytes();
    const auto start = SteadyClock::now();
    ReconnectChurn churn(server.port(), kChurnPeers);
    StrangerChurn strangers(server.port(), kChurnStrangers);
    int served = 0;
    int servedFirstTry = 0;
    double slowest = 0;
    for (int visit = 0; visit < kChurnVisits; ++visit) {
        sleepUntil(start, (visit + 0.5) * kChurnSeconds / kChurnVisits);
        const Welcome welcome =
            welcomeRememberedPhone(server.port(), kWelcomeBoundSeconds, kChurnPhoneFirstBytesDelaySeconds);
        if (welcome.welcomed) ++served;
        if (welcome.welcomed && welcome.tries == 1) ++servedFirstTry;
        slowest = std::max(slowest, welcome.seconds);
    }
    sleepUntil(start, kChurnSeconds);
    const long connections = churn.stop();
    const long strangerConnections = strangers.stop();
    const long atEnd = server.residentBytes();
    sleepUntil(start, kChurnSeconds + kChurnSettleSeconds);
    const long settled = server.residentBytes();
    const long peak = server.peakBytes();
    const std::map<std::string, long> reported = server.stop();

    std::printf("reconnect churn (%d connections of one host and %d new phones, %.0f s)\n", kChurnPeers,
                kChurnStrangers, kChurnSeconds);
    std::printf("  connections opened                   %8ld\n", connections);
    std::printf("  new phones' connections              %8ld\n", strangerConnections);
    std::printf("  remembered phone welcomed            %8d of %d (slowest %.3f s, first bytes %.0f ms late)\n", served,
                kChurnVisits, slowest, kChurnPhoneFirstBytesDelaySeconds * 1000);
    std::printf("  ... on its first connection          %8d of %d\n", servedFirstTry, kChurnVisits);
    std::printf("  server resident before               %8.1f MiB\n", mebibytes(before));
    std::printf("  server peak resident (VmHWM)         %8.1f MiB (bound %.0f MiB)\n", mebibytes(peak),
                mebibytes(kMemoryBoundBytes));
    std::printf("  server resident when the churn ends  %8.1f MiB\n", mebibytes(atEnd));
    std::printf("  server resident %2.0f s later           %8.1f MiB\n", kChurnSettleSeconds, mebibytes(settled));
    printServerFigures(reported);

    verdict.require(served == kChurnVisits, "churn: the remembered phone was not welcomed within 2 s every time");
    verdict.require(peak >= 0 && peak <= kMemoryBoundBytes,
                    "churn: the server's peak resident memory is above the bound");
    verdict.require(settled >= 0 && settled <= before + kChurnResidueBytes,
                    "churn: the server's memory did not come back after the churn");
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--serve") == 0) runFloodServer(std::strcmp(argv[2], "on") == 0);
    if (argc != 1) {
        std::fprintf(stderr, "usage: quarn_flood_bench\n");
        return 2;
    }
    const std::string program = std::filesystem::read_symlink("/proc/self/exe");
    const std::filesystem::path home =
        std::filesystem::temp_directory_path() / ("quarn-flood-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home);
    raiseDescriptorLimit(
        4 * (HostileCrowd::kIdleConnections + HostileCrowd::kSilentPhones + HostileCrowd::kFloodingPhones));
    Verdict verdict;
    try {
        crowd(program, home, false, verdict);
        crowd(program, home, true, verdict);
        churn(program, home, verdict);
    } catch (const std::runtime_error& error) {
        std::fprintf(stderr, "FAILED: %s\n", error.what());
        std::filesystem::remove_all(home);
        return 1;
    }
    std::filesystem::remove_all(home);
    return verdict.ok() ? 0 : 1;
}
