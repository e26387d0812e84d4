/*
 * Keeps a fixed number of phones connecting to the server, each end of a connection leading to a
 * new phone in the same slot. The slots and the stop flag are touched in jobs on one queue, so
 * they need no lock.
 */
#include "flood/StrangerChurn.hpp"

namespace quarn::bench {

StrangerChurn::StrangerChurn(std::uint16_t port, int phones) : port_(port)
{
    queue_.async([this, phones] {
        phones_.resize(static_cast<std::size_t>(phones));
        for (std::size_t i = 0; i < phones_.size(); ++i) connect(i);
    });
}

StrangerChurn::~StrangerChurn()
{
    stop();
}

long StrangerChurn::stop()
{
    queue_.async([this] {
        stopping_ = true;
        for (auto& phone : phones_) {
            if (phone) phone->close();
        }
    });
    queue_.drain();
    queue_.async([this] { phones_.clear(); });
    queue_.drain();
    return connections_;
}

void StrangerChurn::connect(std::size_t index)
{
    // Closing the phones in stop() may queue reconnects through their end handlers; the flag, set
    // before the first close, makes those jobs return here without opening anything.
    if (stopping_) return;
    auto phone = testing::PhoneApp::make(queue_, {.ackVideo = true, .keepVideo = false, .identity = std::nullopt});
    std::weak_ptr<testing::PhoneApp> weak = phone;
    phone->onSecure = [weak](const std::string&) {
        if (auto phone = weak.lock()) {
            phone->sendHello(DisplayHello{1178, 2556, 3, "stranger", "iPhone16,1", "BENCH-0002", std::nullopt, false});
        }
    };
    // The ended phone is replaced in a job of its own: it is still reporting its end here.
    phone->onEnd = [this, index](const std::optional<LinkError>&) { queue_.async([this, index] { connect(index); }); };
    phones_[index] = phone;
    ++connections_;
    phone->connect(reactor_, "127.0.0.1", port_);
}

}  // namespace quarn::bench
