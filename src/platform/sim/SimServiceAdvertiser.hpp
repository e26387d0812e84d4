#pragma once

#include "platform/ServiceAdvertiser.hpp"

#include <mutex>
#include <optional>
#include <vector>

namespace quarn::sim {

// A discovery service that keeps what is advertised and every call that changed it, so tests can
// see what a phone on the network would browse.
class SimServiceAdvertiser final : public ServiceAdvertiser {
public:
    struct Service {
        std::string type;
        std::uint16_t port = 0;
        TxtRecord txt;
        bool operator==(const Service&) const = default;
    };

    void advertise(const std::string& type, std::uint16_t port, const TxtRecord& txt) override;
    void updateTxt(const TxtRecord& txt) override;
    void withdraw() override;

    // What a browser would see now, if anything.
    std::optional<Service> current();
    // Every advertisement or TXT change in order (a withdrawal is not recorded).
    std::vector<Service> history();

private:
    std::mutex mutex_;
    std::optional<Service> current_;
    std::vector<Service> history_;
};

}  // namespace quarn::sim
