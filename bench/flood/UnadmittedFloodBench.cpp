// The display server against hostile hosts on the loopback interface: 1,000 connections that
// never speak, 300 phones that finish the handshake, say hello and stay silent, and 20 that keep
// sending 64 MiB frames, while a normal phone connects, says hello and is admitted.
//
// The server runs in a child process with 256 descriptors, as a small limit would leave it.
// Reported: the child's peak resident memory (the kernel's high-water mark), its most open
// descriptors, how long the phone took from its first connect to the welcome and how many tries
// it needed. Exits non-zero, saying why, when the peak passes kMemoryBoundBytes or the phone is
// not admitted.

#include "support/ProcessMemory.hpp"
#include "base/ThreadQueue.hpp"
#include "model/ConnectionLog.hpp"
#include "platform/sim/SimPlatform.hpp"
#include "support/PhoneApp.hpp"
#include "transport/DisplayServer.hpp"
#include "transport/wire/Wire.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace quarn;
using testing::PhoneApp;
using SteadyClock = std::chrono::steady_clock;

constexpr int kIdleConnections = 1000;
constexpr int kSilentPhones = 300;
// The silent phones come in 300 / 20 = 15 batches, so that their handshakes do not all start at
// once.
constexpr int kSilentBatch = 20;
constexpr int kFloodingPhones = 20;
// Each flooding phone connects this many times, which makes 20 * 3 = 60 flooding connections in
// all.
constexpr int kFloodRounds = 3;
constexpr std::uint32_t kFloodFrameBytes = 64u * 1024 * 1024;
// Records of 1 MiB meet the record limit, records under 64 KiB the frame limit.
constexpr std::size_t kLargeRecordBytes = 1024 * 1024;
constexpr std::size_t kSmallRecordBytes = 48 * 1024;
// Far fewer than the idle connections alone, so the server cannot hold them all open at the same
// time.
constexpr rlim_t kServerDescriptors = 256;
constexpr int kPhoneTries = 10;
constexpr const char* kPhoneName = "bench phone";
// The server's whole process, libraries included; without the bounds on unadmitted peers the
// same run holds gigabytes.
constexpr long kMemoryBoundBytes = 64L * 1024 * 1024;
constexpr auto kPhaseTimeout = std::chrono::seconds(60);

// Polls every 5 ms. The condition is tested before the clock, so one that already holds succeeds
// whatever the timeout. The callers here ignore the result and look at the state they waited for
// afterwards, so a timeout lets the run go on and shows up in the figures.
bool waitFor(const std::function<bool()>& done, SteadyClock::duration timeout = kPhaseTimeout)
{
    const auto until = SteadyClock::now() + timeout;
    while (!done()) {
        if (SteadyClock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Counts the entries of /proc/PID/fd. Errors end the count instead of throwing, so a process that
// has gone gives 0 and the sampling thread is not brought down by it.
int openDescriptors(pid_t pid)
{
    std::error_code error;
    int count = 0;
    for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        ++count;
    }
    return count;
}

void raiseDescriptorLimit(rlim_t wanted)
{
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    // The soft limit may not pass the hard one, and setrlimit would refuse the whole change if it
    // did, so the wish is cut to what the system allows.
    limit.rlim_cur = std::min(wanted, limit.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

// The server's process: listens on 127.0.0.1, admits the phone named kPhoneName, writes its port
// to `out`, and leaves once `in` is closed.
[[noreturn]] void runServer(int in, int out, const std::filesystem::path& home)
{
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    // Only the soft limit of this process is changed, and before the server is made, so it meets
    // the small limit from its first socket on.
    limit.rlim_cur = kServerDescriptors;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    ::setenv("HOME", home.c_str(), 1);

    sim::SimPlatform sim;
    sim.install();
    auto queue = std::make_shared<ThreadQueue>(DisplayServer::kQueueLabel);
    ThreadQueue replies("replies");
    auto server = DisplayServer::make(queue, {.port = Listener::kAnyPort, .host = "127.0.0.1"});
    // The handler is stored in the server itself; a strong reference in it would be a cycle that
    // keeps the server alive.
    std::weak_ptr<DisplayServer> weakServer = server;
    server->onHello = [weakServer, &replies](const DisplayHello& hello, bool isNew, int id,
                                             const DisplayServer::PeerIdentity&) {
        auto server = weakServer.lock();
        // Hellos named "silent" or "flood" get no decision at all, so those peers stay unadmitted
        // for as long as the server keeps them. That is the state the bench wants to measure.
        if (!server || !isNew || hello.name != kPhoneName) return;
        server->authorize(id, MacInfo{"0123456789abcdef", "Bench Mac", "mini"}, replies, [](bool) {});
    };
    server->start();
    waitFor([&] { return sim.serviceAdvertiser->current().has_value(); });
    // The port is chosen by the system and read back from the advertised service. If nothing is
    // advertised within the time limit 0 is written, which the parent takes as a failed start.
    const std::uint16_t port = sim.serviceAdvertiser->current() ? sim.serviceAdvertiser->current()->port : 0;
    [[maybe_unused]] auto written = ::write(out, &port, sizeof port);
    char ignored;
    // The parent sends nothing; read returns 0 once the last writing end is closed, which also
    // happens when the parent dies. So the server does not outlive the bench.
    while (::read(in, &ignored, 1) > 0) {
    }
    // _Exit runs no destructors and no exit handlers, so the log has to be flushed by hand before
    // it.
    ConnectionLog::flush();
    std::_Exit(0);
}

// A connection that never sends a byte.
int idleConnection(std::uint16_t port)
{
    // The socket is non-blocking, so connect returns at once and a thousand of these can be
    // started in a row without waiting for the server. A descriptor returned here therefore says
    // that a socket was had, not that the server accepted it.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    return fd;
}

DisplayHello helloNamed(const std::string& name)
{
    return DisplayHello{1178, 2556, 3, name, "iPhone16,1", "BENCH-0000", std::nullopt, false};
}

// Sends one 64 MiB frame in records of `recordBytes`, each record after the one before has
// been handed to the system, until the frame is out or the server has closed the connection.
void sendFloodFrame(const std::shared_ptr<PhoneApp>& phone, std::size_t recordBytes, std::uint64_t sent,
                    std::atomic<std::uint64_t>& total)
{
    Bytes record;
    // The first record starts with the header of an empty frame whose length, bytes 1 to 4 with
    // the highest first, is overwritten with 64 MiB: 04 00 00 00. The rest of the record is
    // filler, so the server sees a large claim with its first data.
    if (sent == 0) {
        record = Wire::frame(WireType::video, {});
        record[1] = static_cast<std::uint8_t>(kFloodFrameBytes >> 24);
        record[2] = static_cast<std::uint8_t>(kFloodFrameBytes >> 16);
        record[3] = static_cast<std::uint8_t>(kFloodFrameBytes >> 8);
        record[4] = static_cast<std::uint8_t>(kFloodFrameBytes);
        record.resize(recordBytes, 0x5a);
    } else {
        // The last record is cut to what the frame still needs. With records of 1 MiB, 64 of them
        // cover the frame's 64 MiB except for as many bytes as the header took, and a 65th carries
        // those.
        record.assign(std::min<std::uint64_t>(recordBytes, kFloodFrameBytes + Wire::kHeaderSize - sent), 0x5a);
    }
    const std::uint64_t after = sent + record.size();
    std::weak_ptr<PhoneApp> weak = phone;
    // The next record is built only in this callback, so a phone has one record under way at a
    // time and this process does not pile up the frame in its own memory. An error, or a phone
    // that has been released, ends the chain.
    phone->sendRecord(record, [weak, recordBytes, after, &total](const std::optional<ConnectionError>& error) {
        auto phone = weak.lock();
        if (error || !phone) return;
        total += recordBytes;
        if (after < kFloodFrameBytes + Wire::kHeaderSize) sendFloodFrame(phone, recordBytes, after, total);
    });
}

struct Report {
    long peakBytes = 0;
    long residentBytes = 0;
    int mostDescriptors = 0;
    // Sockets that could be created; the server may have accepted fewer.
    int idleOpened = 0;
    int silentGreeted = 0;
    int floodConnections = 0;
    std::uint64_t floodBytesSent = 0;
    double phoneSeconds = 0;
    int phoneTries = 0;
    bool phoneAdmitted = false;
};

// Runs the whole load against a living server: idle sockets first, then the silent phones batch by
// batch, then the flood, and the normal phone while the flood is on. The server must still be
// running when this returns its figures, since they are read from /proc; the caller ends it
// afterwards.
Report attack(pid_t server, std::uint16_t port)
{
    Report report;
    std::atomic<bool> sampling = true;
    std::atomic<int> mostDescriptors = 0;
    // The kernel keeps no high-water mark for descriptors as it does for memory, so a thread
    // samples them every 10 ms. A peak shorter than that can be missed.
    std::thread sampler([&] {
        while (sampling) {
            mostDescriptors = std::max(mostDescriptors.load(), openDescriptors(server));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });

    ThreadQueue floodQueue("flood");
    ThreadQueue phoneQueue("phone");
    std::vector<int> idle;
    std::vector<std::shared_ptr<PhoneApp>> phones;  // touched on floodQueue once started

    // The descriptors are kept open until the end of the run, so the idle connections go on
    // competing for places with the phones that follow.
    for (int i = 0; i < kIdleConnections; ++i) idle.push_back(idleConnection(port));
    report.idleOpened = static_cast<int>(std::count_if(idle.begin(), idle.end(), [](int fd) { return fd >= 0; }));

    std::atomic<int> greeted = 0;
    for (int batch = 0; batch < kSilentPhones / kSilentBatch; ++batch) {
        std::atomic<int> settled = 0;
        for (int i = 0; i < kSilentBatch; ++i) {
            auto phone = PhoneApp::make(floodQueue, {});
            std::weak_ptr<PhoneApp> weak = phone;
            phone->onSecure = [weak, &greeted, &settled](const std::string&) {
                if (auto phone = weak.lock()) phone->sendHello(helloNamed("silent"));
                ++greeted;
                ++settled;
            };
            phone->onEnd = [&settled](const std::optional<LinkError>&) { ++settled; };
            floodQueue.async([&phones, phone, port] {
                phones.push_back(phone);
                phone->connect("127.0.0.1", port);
            });
        }
        // A phone counts as settled when its handshake finishes or its connection ends, so phones
        // turned away do not hold up the batch. Ten seconds is the most a batch may take.
        waitFor([&] { return settled >= kSilentBatch; }, std::chrono::seconds(10));
    }
    report.silentGreeted = greeted;

    std::atomic<int> floodsLeft = kFloodingPhones * kFloodRounds;
    std::atomic<std::uint64_t> floodBytes = 0;
    // Starts one flooding connection. It is a named std::function because the end handler calls it
    // again for the next round; the handlers hold a reference to it, so it has to outlive them.
    std::function<void(int, int)> flood = [&](int index, int round) {
        auto phone = PhoneApp::make(floodQueue, {});
        // Even phones send large records and odd ones small, so ten of the twenty press on each of
        // the two limits.
        const std::size_t recordBytes = index % 2 == 0 ? kLargeRecordBytes : kSmallRecordBytes;
        std::weak_ptr<PhoneApp> weak = phone;
        phone->onSecure = [weak, recordBytes, &floodBytes](const std::string&) {
            auto phone = weak.lock();
            if (!phone) return;
            phone->sendHello(helloNamed("flood"));
            sendFloodFrame(phone, recordBytes, 0, floodBytes);
        };
        phone->onEnd = [&flood, &floodsLeft, index, round](const std::optional<LinkError>&) {
            --floodsLeft;
            // Rounds count from 0: a phone that ends in round 0 comes back for rounds 1 and 2, and
            // its end in round 2 starts nothing.
            if (round + 1 < kFloodRounds) flood(index, round + 1);
        };
        // The list owns the phone, as the callbacks hold weak references. It is touched on the
        // flood queue only, where the first round is started too.
        phones.push_back(phone);
        phone->connect("127.0.0.1", port);
    };
    floodQueue.async([&] {
        for (int i = 0; i < kFloodingPhones; ++i) flood(i, 0);
    });

    // The normal phone, while the flood goes on; like the real app it connects again when its
    // connection is closed before it is welcomed.
    std::atomic<bool> welcomed = false;
    std::atomic<bool> closed = false;
    std::shared_ptr<PhoneApp> phone;
    const auto start = SteadyClock::now();
    // At most ten tries of up to 20 seconds each. A connection closed before the welcome ends its
    // try early, and the next one follows at once.
    for (report.phoneTries = 1; report.phoneTries <= kPhoneTries && !welcomed; ++report.phoneTries) {
        closed = false;
        phone = PhoneApp::make(phoneQueue, {});
        std::weak_ptr<PhoneApp> weak = phone;
        phone->onSecure = [weak](const std::string&) {
            if (auto phone = weak.lock()) phone->sendHello(helloNamed(kPhoneName));
        };
        phone->onFrame = [&welcomed](const WireReader::Frame& frame) {
            if (frame.type == WireType::welcome) welcomed = true;
        };
        phone->onEnd = [&closed](const std::optional<LinkError>&) { closed = true; };
        phoneQueue.async([phone, port] { phone->connect("127.0.0.1", port); });
        waitFor([&] { return welcomed || closed; }, std::chrono::seconds(20));
        // Leaving here skips the loop's increment, so a phone welcomed on its second connection is
        // reported with 2 tries.
        if (welcomed) break;
    }
    report.phoneSeconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
    report.phoneAdmitted = welcomed;

    waitFor([&] { return floodsLeft <= 0; });
    // Connections still open after the wait are not counted: with 4 left, 60 - 4 = 56 are
    // reported.
    report.floodConnections = kFloodingPhones * kFloodRounds - floodsLeft;
    report.floodBytesSent = floodBytes;
    // Read after the flood and before the server is told to leave, so the mark covers every phase
    // and the process still has its status to read.
    report.peakBytes = bench::processStatusBytes(server, "VmHWM");
    report.residentBytes = bench::processStatusBytes(server, "VmRSS");
    sampling = false;
    // The thread uses locals of this function and writes the maximum, so it is joined before that
    // value is taken.
    sampler.join();
    report.mostDescriptors = mostDescriptors;

    // The phones are closed on their own queues and released in later jobs, after the drain has
    // let the closing finish. Their handlers refer to locals of this function, so nothing may be
    // left on either queue when it returns.
    phoneQueue.async([phone] { phone->close(); });
    phoneQueue.drain();
    floodQueue.async([&] {
        for (auto& p : phones) p->close();
    });
    floodQueue.drain();
    floodQueue.async([&] { phones.clear(); });
    floodQueue.drain();
    phoneQueue.async([&] { phone.reset(); });
    phoneQueue.drain();
    for (int fd : idle) {
        if (fd >= 0) ::close(fd);
    }
    return report;
}

double mebibytes(long bytes)
{
    return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

}  // namespace

// Exits with 2 when the pipes or the child cannot be had, with 1 when the server does not start or
// a check fails, and with 0 otherwise.
int main()
{
    // The process id in the name keeps runs at the same time out of each other's folder.
    const std::filesystem::path home = std::filesystem::temp_directory_path() /
                                       ("quarn-flood-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home);
    int toServer[2];
    int fromServer[2];
    if (::pipe2(toServer, O_CLOEXEC) != 0 || ::pipe2(fromServer, O_CLOEXEC) != 0) return 2;
    // Before any thread exists in this process.
    const pid_t server = ::fork();
    if (server < 0) return 2;
    // The child gives up the parent's ends of both pipes. While it held the writing end of its own
    // input, its wait for that input to close would not end.
    if (server == 0) {
        ::close(toServer[1]);
        ::close(fromServer[0]);
        runServer(toServer[0], fromServer[1], home);
    }
    ::close(toServer[0]);
    ::close(fromServer[1]);
    // Done after the fork, so it does not touch the server's limit. The wish is 4 * (1000 + 300 +
    // 20) = 5280 descriptors.
    raiseDescriptorLimit(4 * (kIdleConnections + kSilentPhones + kFloodingPhones));

    std::uint16_t port = 0;
    // Blocks until the server has written its port. If the child dies first the read gives 0
    // bytes, since the parent has closed its own copy of the writing end, and that counts as a
    // failed start too.
    if (::read(fromServer[0], &port, sizeof port) != sizeof port || port == 0) {
        std::fprintf(stderr, "FAILED: the server did not start listening\n");
        return 1;
    }
    const long idleBytes = bench::processStatusBytes(server, "VmRSS");
    Report report = attack(server, port);
    ::close(toServer[1]);
    ::waitpid(server, nullptr, 0);
    // The server has its HOME in this folder, so it is removed only after the child has been
    // waited for.
    std::filesystem::remove_all(home);

    std::printf("server resident before the flood      %8.1f MiB\n", mebibytes(idleBytes));
    std::printf("server peak resident (VmHWM)          %8.1f MiB (bound %.0f MiB)\n", mebibytes(report.peakBytes),
                mebibytes(kMemoryBoundBytes));
    std::printf("server resident after the flood       %8.1f MiB\n", mebibytes(report.residentBytes));
    std::printf("server descriptors at most            %8d (limit %d)\n", report.mostDescriptors,
                static_cast<int>(kServerDescriptors));
    std::printf("idle connections opened               %8d of %d\n", report.idleOpened, kIdleConnections);
    // The others were closed to make room before they had finished.
    std::printf("silent phones that finished handshake %8d of %d\n", report.silentGreeted, kSilentPhones);
    std::printf("flooding connections closed           %8d of %d\n", report.floodConnections,
                kFloodingPhones * kFloodRounds);
    std::printf("flood bytes handed to the system      %8.1f MiB\n", mebibytes(static_cast<long>(report.floodBytesSent)));
    std::printf("phone welcomed                        %8s after %.3f s, %d tries\n",
                report.phoneAdmitted ? "yes" : "NO", report.phoneSeconds, report.phoneTries);

    bool ok = true;
    // A negative figure means that no peak was obtained, and it fails the run instead of passing
    // as a small one. A peak of exactly 67,108,864 bytes is still within the bound.
    if (report.peakBytes < 0 || report.peakBytes > kMemoryBoundBytes) {
        std::fprintf(stderr, "FAILED: the server's peak resident memory %.1f MiB is above the bound of %.0f MiB\n",
                     mebibytes(report.peakBytes), mebibytes(kMemoryBoundBytes));
        ok = false;
    }
    // Checked apart from the memory, so a run that fails on both counts prints both reasons before
    // it exits.
    if (!report.phoneAdmitted) {
        std::fprintf(stderr, "FAILED: the phone was not welcomed during the flood\n");
        ok = false;
    }
    return ok ? 0 : 1;
}
