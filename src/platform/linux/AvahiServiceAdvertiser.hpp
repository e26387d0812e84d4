#pragma once

#include "platform/ServiceAdvertiser.hpp"

#include <functional>
#include <mutex>
#include <optional>

struct AvahiThreadedPoll;
struct AvahiClient;
struct AvahiEntryGroup;
struct AvahiTimeout;

namespace quarn::linux_desktop {

// DNS service discovery through the Avahi daemon, spoken to with the Avahi client library on its
// own thread (started on the first advertisement). Without a system bus or an Avahi daemon it
// waits and tries again; a daemon that appears or restarts later gets the service registered.
class AvahiServiceAdvertiser final : public ServiceAdvertiser {
public:
    // Whether phones on the network can find the service: the daemon runs, or what is missing.
    enum class Availability { running, noDaemon, noSystemBus };
    // Told of the availability once it is first known and whenever it changes, on the
    // advertiser's thread or on the thread of the first advertisement; it must not call back
    // into the advertiser.
    using AvailabilityHandler = std::function<void(Availability)>;

    explicit AvahiServiceAdvertiser(AvailabilityHandler onAvailability = {});
    ~AvahiServiceAdvertiser() override;

    AvahiServiceAdvertiser(const AvahiServiceAdvertiser&) = delete;
    AvahiServiceAdvertiser& operator=(const AvahiServiceAdvertiser&) = delete;

    void advertise(const std::string& type, std::uint16_t port, const TxtRecord& txt) override;
    void updateTxt(const TxtRecord& txt) override;
    void withdraw() override;

private:
    struct Service {
        std::string type;
        std::uint16_t port = 0;
        TxtRecord txt;
    };

    // Everything below runs on the poll thread or under the poll's lock.
    bool startPoll();
    void connect();
    void publish();
    void clientChanged(AvahiClient* client, int state);
    void groupChanged(AvahiEntryGroup* group, int state);
    void retryLater();
    void pickAlternativeName();
    void report(Availability availability);

    AvailabilityHandler onAvailability_;
    std::optional<Availability> reported_;
    std::mutex startMutex_;
    AvahiThreadedPoll* poll_ = nullptr;
    AvahiClient* client_ = nullptr;
    AvahiEntryGroup* group_ = nullptr;
    AvahiTimeout* retry_ = nullptr;
    std::optional<Service> wanted_;
    std::string name_;
};

}  // namespace quarn::linux_desktop
