// The display server against hostile hosts on the loopback interface of a network of its own
// (PrivateNetwork: it holds the IPv6 addresses of the crowds), with this program's extended
// display (over the simulated desktop) deciding who is admitted, each scenario in a fresh
// server process that raises its descriptor limit and sizes its room as the program does:
//
// - a crowd (HostileCrowd: idle connections, unknown phones that say hello and stay silent,
//   phones flooding 64 MiB frames) with the extended display off, and again with it on, when
//   every unknown phone is one to ask the user about;
// - crowds of addresses that reconnect when closed (ReconnectChurn), each with the room sized
//   to the process and again with a room of 32 places, which the crowd fills:
//   - 64 addresses of one IPv6 /64 that connect again as soon as they are closed, for 15 s;
//   - 32 IPv4 addresses and 32 IPv6 addresses (of 32 /64s) each holding one connection with a
//     byte every 5 s, back 0.1 s after being closed, for 15 s;
//   - 64 connections of one host that connect again as soon as they are closed, with 8 new
//     phones that say hello and come back as other new phones (StrangerChurn), for 20 s.
//
// Meanwhile the phone the server remembers connects (ten times during each churn, from another
// address than the churning hosts, its first bytes 20 ms after it connected) and must be
// welcomed within 2 s each time; it leaves again at once, which switches the mode off as a
// leaving phone does. Reported: the server's peak resident memory (the kernel's
// high-water mark), its resident memory before, at the end and (for the churn) some seconds
// after the end, its most open descriptors, the admission alerts it showed and most open at
// once, the lines its connection log was given, and the phone's time to its welcome. Exits
// non-zero, saying why, when a bound is passed or the phone is not welcomed in time.

#include "flood/FloodServer.hpp"
#include "flood/HostileCrowd.hpp"
#include "flood/PrivateNetwork.hpp"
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
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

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
constexpr double kAddressCrowdSeconds = 15.0;
constexpr int kCrowdAddresses = 64;
constexpr int kHoldingAddressesPerFamily = 32;
constexpr double kHoldingByteSeconds = 5.0;
constexpr double kHoldingReconnectSeconds = 0.1;
// Fewer places than any of the crowds holds connections: the room is full all along.
constexpr std::size_t kSmallRoomPlaces = 32;
constexpr int kChurnVisits = 10;
// A phone one Wi-Fi round trip away: its first bytes come this long after it has connected.
constexpr double kChurnPhoneFirstBytesDelaySeconds = 0.020;
// Past every handshake and hello timeout of the last connections of the churn.
constexpr double kChurnSettleSeconds = 12.0;
// What the server may keep once the churn has ended and settled: its allocator and libraries
// warm up by about 4 MiB with a room of 32 places, and by 9 to 10 MiB with one of 512 (which
// holds many more new phones at once), whether the churn lasts 10 s or 40 s; the churn's own
// memory, when it was kept, came to tens of MiB.
constexpr long kChurnResidueBytes = 16L * 1024 * 1024;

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
    const std::size_t room = server.places();
    const std::map<std::string, long> reported = server.stop();

    std::printf("%s (%zu places)\n", name.c_str(), room);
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

// A crowd of connections that reconnect when closed, with new phones that come back as other
// new phones, for `seconds`; the server's memory is read again `settleSeconds` later (0: not).
struct Churn {
    std::string name;
    ReconnectChurn::Config crowd;
    int strangers = 0;
    double seconds = 0;
    double settleSeconds = 0;
};

std::vector<std::string> addresses(const std::string& before, const std::string& after, int count)
{
    std::vector<std::string> out;
    for (int i = 1; i <= count; ++i) out.push_back(before + std::to_string(i) + after);
    return out;
}

// The IPv6 addresses the crowds come from, each in a /64: 64 of one, and one of each of 32.
const std::vector<std::string> kSlash64Crowd = addresses("fd00:0:0:ff::", "", kCrowdAddresses);
const std::vector<std::string> kHoldingIpv6 = addresses("fd00:0:0:", "::1", kHoldingAddressesPerFamily);

std::vector<Churn> churns()
{
    std::vector<std::string> holding = addresses("127.0.1.", "", kHoldingAddressesPerFamily);
    holding.insert(holding.end(), kHoldingIpv6.begin(), kHoldingIpv6.end());
    return {
        {"64 addresses of one IPv6 /64 reconnecting at once", {kSlash64Crowd}, 0, kAddressCrowdSeconds},
        {"32 IPv4 and 32 IPv6 addresses holding a connection each, back 0.1 s after closed",
         {holding, kHoldingReconnectSeconds, kHoldingByteSeconds},
         0,
         kAddressCrowdSeconds},
        {"64 connections of one host reconnecting at once, 8 new phones",
         {std::vector<std::string>(kChurnPeers, "127.0.0.2")},
         kChurnStrangers,
         kChurnSeconds,
         kChurnSettleSeconds},
    };
}

void churn(const std::string& program, const std::filesystem::path& home, const Churn& scenario, std::size_t places,
           Verdict& verdict)
{
    ServerProcess server(program, true, home, places);
    const long before = server.residentBytes();
    const auto start = SteadyClock::now();
    ReconnectChurn churn(server.port(), scenario.crowd);
    std::optional<StrangerChurn> strangers;
    if (scenario.strangers > 0) strangers.emplace(server.port(), scenario.strangers);
    int served = 0;
    int servedFirstTry = 0;
    double slowest = 0;
    for (int visit = 0; visit < kChurnVisits; ++visit) {
        sleepUntil(start, (visit + 0.5) * scenario.seconds / kChurnVisits);
        const Welcome welcome =
            welcomeRememberedPhone(server.port(), kWelcomeBoundSeconds, kChurnPhoneFirstBytesDelaySeconds);
        if (welcome.welcomed) ++served;
        if (welcome.welcomed && welcome.tries == 1) ++servedFirstTry;
        slowest = std::max(slowest, welcome.seconds);
    }
    sleepUntil(start, scenario.seconds);
    const long connections = churn.stop();
    const long strangerConnections = strangers ? strangers->stop() : 0;
    const long atEnd = server.residentBytes();
    sleepUntil(start, scenario.seconds + scenario.settleSeconds);
    const long settled = server.residentBytes();
    const long peak = server.peakBytes();
    const std::size_t room = server.places();
    const std::map<std::string, long> reported = server.stop();

    const std::string name = scenario.name + ", " + std::to_string(room) + " places";
    std::printf("%s (%.0f s)\n", name.c_str(), scenario.seconds);
    std::printf("  connections opened                   %8ld\n", connections);
    if (strangers) std::printf("  new phones' connections              %8ld\n", strangerConnections);
    std::printf("  remembered phone welcomed            %8d of %d (slowest %.3f s, first bytes %.0f ms late)\n", served,
                kChurnVisits, slowest, kChurnPhoneFirstBytesDelaySeconds * 1000);
    std::printf("  ... on its first connection          %8d of %d\n", servedFirstTry, kChurnVisits);
    std::printf("  server resident before               %8.1f MiB\n", mebibytes(before));
    std::printf("  server peak resident (VmHWM)         %8.1f MiB (bound %.0f MiB)\n", mebibytes(peak),
                mebibytes(kMemoryBoundBytes));
    std::printf("  server resident when the churn ends  %8.1f MiB\n", mebibytes(atEnd));
    if (scenario.settleSeconds > 0) {
        std::printf("  server resident %2.0f s later           %8.1f MiB\n", scenario.settleSeconds,
                    mebibytes(settled));
    }
    printServerFigures(reported);

    verdict.require(served == kChurnVisits, name + ": the remembered phone was not welcomed within 2 s every time");
    verdict.require(peak >= 0 && peak <= kMemoryBoundBytes,
                    name + ": the server's peak resident memory is above the bound");
    if (scenario.settleSeconds > 0) {
        verdict.require(settled >= 0 && settled <= before + kChurnResidueBytes,
                        name + ": the server's memory did not come back after the churn");
    }
}

constexpr const char* kUsage =
    "usage: quarn_flood_bench\n"
    "       quarn_flood_bench --crowd 1|2|3 PORT SECONDS\n"
    "  --crowd runs only the churn of that number (1: one /64, 2: addresses holding a connection each,\n"
    "  3: one host) against a program already listening on PORT in this network, whose loopback\n"
    "  interface must carry the crowd's IPv6 addresses (fd00:0:0:ff::1 to ::64 and fd00:0:0:1::1 to\n"
    "  fd00:0:0:32::1, each /64), and prints the connections it made.\n";

// The churn of number `which` against a program a user runs, for trying it by hand.
int runCrowd(const char* which, const char* port, const char* seconds)
{
    const std::vector<Churn> scenarios = churns();
    const unsigned long index = std::strtoul(which, nullptr, 10);
    const unsigned long portNumber = std::strtoul(port, nullptr, 10);
    const double duration = std::strtod(seconds, nullptr);
    if (index < 1 || index > scenarios.size() || portNumber == 0 || portNumber > 65535 || !(duration > 0)) {
        std::fprintf(stderr, "%s", kUsage);
        return 2;
    }
    const Churn& scenario = scenarios[index - 1];
    raiseDescriptorLimit(4 * scenario.crowd.sources.size() + 4 * static_cast<std::size_t>(scenario.strangers));
    const auto start = SteadyClock::now();
    ReconnectChurn churn(static_cast<std::uint16_t>(portNumber), scenario.crowd);
    std::optional<StrangerChurn> strangers;
    if (scenario.strangers > 0) strangers.emplace(static_cast<std::uint16_t>(portNumber), scenario.strangers);
    sleepUntil(start, duration);
    const long connections = churn.stop();
    const long strangerConnections = strangers ? strangers->stop() : 0;
    std::printf("%s: %ld connections, %ld new phones' connections in %.0f s\n", scenario.name.c_str(), connections,
                strangerConnections, duration);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--serve") == 0) {
        runFloodServer(std::strcmp(argv[2], "on") == 0, std::strtoul(argv[3], nullptr, 10));
    }
    if (argc == 5 && std::strcmp(argv[1], "--crowd") == 0) return runCrowd(argv[2], argv[3], argv[4]);
    if (argc != 1) {
        std::fprintf(stderr, "%s", kUsage);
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
        std::vector<std::string> ipv6;
        for (const std::string& address : kSlash64Crowd) ipv6.push_back(address + "/64");
        for (const std::string& address : kHoldingIpv6) ipv6.push_back(address + "/64");
        enterPrivateNetwork(ipv6);
        crowd(program, home, false, verdict);
        crowd(program, home, true, verdict);
        for (const Churn& scenario : churns()) {
            for (std::size_t places : {std::size_t{0}, kSmallRoomPlaces})
                churn(program, home, scenario, places, verdict);
        }
    } catch (const std::runtime_error& error) {
        std::fprintf(stderr, "FAILED: %s\n", error.what());
        std::filesystem::remove_all(home);
        return 1;
    }
    std::filesystem::remove_all(home);
    return verdict.ok() ? 0 : 1;
}
