#include "flood/RememberedPhone.hpp"

#include "base/ThreadQueue.hpp"
#include "flood/FloodServer.hpp"
#include "support/PhoneApp.hpp"

#include <atomic>
#include <chrono>
#include <thread>

namespace quarn::bench {

namespace {

using SteadyClock = std::chrono::steady_clock;

DisplayHello rememberedHello()
{
    return DisplayHello{1178, 2556, 3, "remembered", "iPhone16,1", "BENCH-0001", std::nullopt, false};
}

}  // namespace

Welcome welcomeRememberedPhone(std::uint16_t port, double timeoutSeconds)
{
    ThreadQueue queue("remembered phone");
    Welcome result;
    std::atomic<bool> welcomed = false;
    std::shared_ptr<testing::PhoneApp> phone;
    const auto start = SteadyClock::now();
    const auto deadline = start + std::chrono::duration_cast<SteadyClock::duration>(
                                      std::chrono::duration<double>(timeoutSeconds));
    while (!welcomed && SteadyClock::now() < deadline) {
        auto closed = std::make_shared<std::atomic<bool>>(false);
        queue.async([&, closed] {
            if (phone) phone->close();
            phone = testing::PhoneApp::make(queue, {.ackVideo = true, .keepVideo = false,
                                                    .identity = rememberedPhoneKey()});
            std::weak_ptr<testing::PhoneApp> weak = phone;
            phone->onSecure = [weak](const std::string&) {
                if (auto phone = weak.lock()) phone->sendHello(rememberedHello());
            };
            phone->onFrame = [&welcomed](const WireReader::Frame& frame) {
                if (frame.type == WireType::welcome) welcomed = true;
            };
            phone->onEnd = [closed](const std::optional<LinkError>&) { *closed = true; };
            phone->connect("127.0.0.1", port);
        });
        ++result.tries;
        while (!welcomed && !*closed && SteadyClock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    result.welcomed = welcomed;
    result.seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
    queue.async([&] {
        if (phone) {
            phone->onEnd = nullptr;
            phone->close();
        }
        phone.reset();
    });
    queue.drain();
    return result;
}

}  // namespace quarn::bench
