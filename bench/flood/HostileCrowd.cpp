/*
 * Puts three kinds of load on the server: idle sockets, phones that greet and go quiet, and phones
 * that stream an oversized frame. The phones live on one queue, where their list is changed, while
 * atomics carry the counts to the thread that calls finish(). Each flooding connection starts its
 * successor when it ends, until its rounds are used up. Call start() before finish(), since
 * finish() waits for a countdown that only the flooding connections move.
 */
#include "flood/HostileCrowd.hpp"

#include "flood/LoopbackSocket.hpp"
#include "transport/wire/Wire.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

namespace quarn::bench {

namespace {

using SteadyClock = std::chrono::steady_clock;
using testing::PhoneApp;

constexpr int kSilentBatch = 20;
constexpr std::uint32_t kFloodFrameBytes = 64u * 1024 * 1024;
// Records of 1 MiB meet the record limit, records under 64 KiB the frame limit.
constexpr std::size_t kLargeRecordBytes = 1024 * 1024;
constexpr std::size_t kSmallRecordBytes = 48 * 1024;
constexpr auto kBatchTimeout = std::chrono::seconds(10);
constexpr auto kFloodTimeout = std::chrono::seconds(60);

// Polls every 5 ms and checks the condition before the clock, so a condition that already holds
// succeeds at once. False means the time ran out; the callers here go on regardless.
bool waitFor(const std::function<bool()>& done, SteadyClock::duration timeout)
{
    const auto until = SteadyClock::now() + timeout;
    while (!done()) {
        if (SteadyClock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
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
    // Only the first record carries the frame header. Its four length bytes are overwritten, most
    // significant first, to announce 64 MiB (04 00 00 00), and the record is then padded to its
    // full size.
    if (sent == 0) {
        record = Wire::frame(WireType::video, {});
        record[1] = static_cast<std::uint8_t>(kFloodFrameBytes >> 24);
        record[2] = static_cast<std::uint8_t>(kFloodFrameBytes >> 16);
        record[3] = static_cast<std::uint8_t>(kFloodFrameBytes >> 8);
        record[4] = static_cast<std::uint8_t>(kFloodFrameBytes);
        record.resize(recordBytes, 0x5a);
    } else {
        // The last record is cut to what remains of header plus 64 MiB. With 48 KiB records, 1365
        // full ones leave 16 KiB plus the header for the 1366th.
        record.assign(std::min<std::uint64_t>(recordBytes, kFloodFrameBytes + Wire::kHeaderSize - sent), 0x5a);
    }
    const std::uint64_t after = sent + record.size();
    // The completion callback holds the phone weakly, so a pending send does not keep it alive.
    // Each completion sends the next record, which keeps one record at a time in flight per phone.
    std::weak_ptr<PhoneApp> weak = phone;
    phone->sendRecord(record, [weak, recordBytes, after, &total](const std::optional<ConnectionError>& error) {
        auto phone = weak.lock();
        if (error || !phone) return;
        total += recordBytes;
        if (after < kFloodFrameBytes + Wire::kHeaderSize) sendFloodFrame(phone, recordBytes, after, total);
    });
}

}  // namespace

HostileCrowd::HostileCrowd(std::uint16_t port) : port_(port)
{}

HostileCrowd::~HostileCrowd()
{
    // The end handlers are removed before closing; otherwise a flooding phone's end would start
    // its next round and add to the list being walked. The phones are released on the queue too,
    // in a second step after the first has drained.
    queue_.async([this] {
        for (auto& phone : phones_) {
            phone->onEnd = nullptr;
            phone->close();
        }
    });
    queue_.drain();
    queue_.async([this] { phones_.clear(); });
    queue_.drain();
    for (int fd : idle_) {
        if (fd >= 0) ::close(fd);
    }
}

void HostileCrowd::start()
{
    // Connections that never send a byte.
    for (int i = 0; i < kIdleConnections; ++i) idle_.push_back(openLoopbackSocket(port_, false));
    // Failed opens stay in the list as -1, so they are left out of the count here and skipped when
    // closing.
    figures_.idleOpened = static_cast<int>(std::count_if(idle_.begin(), idle_.end(), [](int fd) { return fd >= 0; }));

    // 300 phones in groups of 20 make 15 batches. A phone counts as settled when it is secured or
    // when it ends, so a refused phone does not hold up its batch, and a stuck batch is given up
    // after 10 seconds.
    for (int batch = 0; batch < kSilentPhones / kSilentBatch; ++batch) {
        auto settled = std::make_shared<std::atomic<int>>(0);
        for (int i = 0; i < kSilentBatch; ++i) {
            auto phone = PhoneApp::make(queue_, {});
            std::weak_ptr<PhoneApp> weak = phone;
            phone->onSecure = [this, weak, settled](const std::string&) {
                if (auto phone = weak.lock()) phone->sendHello(helloNamed("silent"));
                ++silentGreeted_;
                ++*settled;
            };
            phone->onEnd = [settled](const std::optional<LinkError>&) { ++*settled; };
            queue_.async([this, phone] {
                phones_.push_back(phone);
                phone->connect(reactor_, "127.0.0.1", port_);
            });
        }
        waitFor([&] { return *settled >= kSilentBatch; }, kBatchTimeout);
    }

    queue_.async([this] {
        for (int i = 0; i < kFloodingPhones; ++i) flood(i, 0);
    });
}

// Must run on the queue, because it appends to the phone list. Even indexes send 1 MiB records and
// odd ones 48 KiB.
void HostileCrowd::flood(int index, int round)
{
    auto phone = PhoneApp::make(queue_, {});
    const std::size_t recordBytes = index % 2 == 0 ? kLargeRecordBytes : kSmallRecordBytes;
    std::weak_ptr<PhoneApp> weak = phone;
    phone->onSecure = [this, weak, recordBytes](const std::string&) {
        auto phone = weak.lock();
        if (!phone) return;
        phone->sendHello(helloNamed("flood"));
        sendFloodFrame(phone, recordBytes, 0, floodBytes_);
    };
    // The countdown drops once per ended connection. Rounds 0 and 1 start a successor and round 2
    // does not, so 20 phones account for 60 connections.
    phone->onEnd = [this, index, round](const std::optional<LinkError>&) {
        --floodsLeft_;
        if (round + 1 < kFloodRounds) flood(index, round + 1);
    };
    phones_.push_back(phone);
    phone->connect(reactor_, "127.0.0.1", port_);
}

HostileCrowd::Figures HostileCrowd::finish()
{
    // After 60 seconds the figures are taken as they stand, so connections still open are missing
    // from the count of 60 minus those left.
    waitFor([&] { return floodsLeft_ <= 0; }, kFloodTimeout);
    figures_.silentGreeted = silentGreeted_;
    figures_.floodConnections = kFloodingPhones * kFloodRounds - floodsLeft_;
    figures_.floodBytesSent = floodBytes_;
    return figures_;
}

}  // namespace quarn::bench
