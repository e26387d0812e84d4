/*
 * Simulates a stream of short-lived phones, with the timer, the map of connected phones and the
 * phones' callbacks tied to one queue. Each timer tick runs arrive(), which stores a phone and
 * connects it; securing the link sends the hello and schedules the close, and the end of the link
 * removes the map entry.
 */
#include "strangers/StrangerArrivals.hpp"

namespace quarn::bench {

namespace {

const DisplayHello kHello{1178, 2556, 3, "stranger", "iPhone16,1", "BENCH-0003", std::nullopt, false};

}  // namespace

StrangerArrivals::StrangerArrivals(std::uint16_t port, double phonesPerSecond, double staySeconds)
    : port_(port), intervalSeconds_(1.0 / phonesPerSecond), staySeconds_(staySeconds)
{
    queue_.async([this] { arrivals_ = queue_.every(intervalSeconds_, [this] { arrive(); }); });
}

StrangerArrivals::~StrangerArrivals()
{
    stop();
}

long StrangerArrivals::stop()
{
    queue_.async([this] {
        arrivals_.cancel();
        for (auto& [index, phone] : connected_) phone->close();
    });
    queue_.drain();
    // Emptied in a later job than the closing, so the loop above never walks a map that is being
    // cleared.
    queue_.async([this] { connected_.clear(); });
    queue_.drain();
    return greeted_;
}

void StrangerArrivals::arrive()
{
    const long index = arrived_++;
    auto phone = testing::PhoneApp::make(queue_, {.ackVideo = true, .keepVideo = false, .identity = std::nullopt});
    // The phone stores this callback, so capturing a shared pointer in it would make the phone
    // keep itself alive.
    std::weak_ptr<testing::PhoneApp> weak = phone;
    phone->onSecure = [this, weak](const std::string&) {
        auto phone = weak.lock();
        if (!phone) return;
        phone->sendHello(kHello);
        ++greeted_;
        queue_.asyncAfter(staySeconds_, [weak] {
            if (auto phone = weak.lock()) phone->close();
        });
    };
    // Forgotten in a job of its own: the phone is still reporting its end here.
    phone->onEnd = [this, index](const std::optional<LinkError>&) {
        queue_.async([this, index] { connected_.erase(index); });
    };
    connected_[index] = phone;
    phone->connect(reactor_, "127.0.0.1", port_);
}

}  // namespace quarn::bench
