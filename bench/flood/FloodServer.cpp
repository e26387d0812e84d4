/*
 * Runs the benchmark's server process until its standard input closes, then reports the alert and
 * log counts. The calling thread runs the main loop, where a timer samples the alerts and prints
 * the port once the service is advertised. A second thread blocks on standard input and stops that
 * loop at its end, which lets the final report run.
 */
#include "flood/FloodServer.hpp"

#include "base/EventLoop.hpp"
#include "base/ThreadQueue.hpp"
#include "display/ExtendedDisplay.hpp"
#include "model/ConnectionLog.hpp"
#include "model/Settings.hpp"
#include "platform/sim/SimPlatform.hpp"
#include "transport/net/DescriptorLimit.hpp"
#include "transport/net/IoReactor.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace quarn::bench {

namespace {

constexpr std::uint8_t kRememberedSeedByte = 0x42;
// How often the server looks whether it is advertised yet, and counts the open alerts.
constexpr double kSampleSeconds = 0.005;

}  // namespace

Ed25519PrivateKey rememberedPhoneKey()
{
    const Bytes seed(Ed25519PrivateKey::kSize, kRememberedSeedByte);
    return Ed25519PrivateKey::fromRaw(seed);
}

void runFloodServer(bool extendedOn, std::size_t places)
{
    // The limit is raised first because the room for unadmitted peers is worked out from the
    // resulting descriptor count.
    const std::uint64_t descriptors = DescriptorLimit::raiseToHard();
    const std::size_t room = places != 0 ? places : UnadmittedRoom::placesFor(descriptors);

    ConnectionLog log;
    IoReactor reactor;
    sim::SimPlatform sim;
    std::atomic<long> logLines = 0;
    log.setListener([&](const std::string&) { ++logLines; });

    EventLoop main("main");
    Settings settings(sim.platform());
    settings.setPairedPhones({PairedPhone{rememberedPhoneKey().publicKey(), "remembered", "iPhone16,1", Date{0}}});
    auto makeServer = [&](DisplayServer::Handlers handlers) {
        return DisplayServer::make(std::make_shared<ThreadQueue>(DisplayServer::kQueueLabel),
                                   {.port = Listener::kAnyPort, .host = {}, .maxUnadmitted = room},
                                   DisplayServer::Services::of(sim.platform(), reactor, log), std::move(handlers));
    };
    auto display = ExtendedDisplay::make({sim.platform(), main, Clock::system(), settings, makeServer, std::nullopt,
                                          std::make_shared<ThreadQueue>(ScreenCapture::kQueueLabel), log,
                                          [] { return std::vector<std::string>{}; }});
    display->restore();
    if (extendedOn) display->useExtended(false);

    bool announced = false;
    std::size_t mostOpen = 0;
    Cancellable sampling = main.every(kSampleSeconds, [&] {
        mostOpen = std::max(mostOpen, sim.alerts->open());
        // The port is left to the system, so the parent can learn it only from this line, printed
        // once. The flush matters because a piped stdout is block-buffered.
        if (announced || !sim.serviceAdvertiser->current()) return;
        announced = true;
        std::printf("port %u\nplaces %zu\n", static_cast<unsigned>(sim.serviceAdvertiser->current()->port), room);
        std::fflush(stdout);
    });
    std::thread watcher([&] {
        char ignored;
        // Bytes that arrive are thrown away; only end of input or a read error ends the loop.
        while (::read(STDIN_FILENO, &ignored, 1) > 0) {}
        main.stop();
    });
    main.run();
    watcher.join();
    sampling.cancel();
    std::printf("alerts-shown %zu\nalerts-most-open %zu\nlog-lines %ld\n", sim.alerts->shown().size(), mostOpen,
                logLines.load());
    std::fflush(stdout);
    log.flush();
    // _Exit runs no destructors and flushes no stdio buffers, hence the explicit flushes just
    // before.
    std::_Exit(0);
}

}  // namespace quarn::bench
