#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quarn::testing {

// A private message bus and an Avahi daemon that publishes on the loopback interface only, for
// tests of the service advertisement. Programs find the bus through DBUS_SYSTEM_BUS_ADDRESS set
// to `busAddress()`. Both daemons are stopped, by the process ids they report, when the object
// goes.
class AvahiDaemons {
public:
    // Where the bus will listen; known before the daemons start, so that a program started
    // earlier can be pointed at it.
    explicit AvahiDaemons(std::filesystem::path folder);
    ~AvahiDaemons();

    AvahiDaemons(const AvahiDaemons&) = delete;
    AvahiDaemons& operator=(const AvahiDaemons&) = delete;

    // Why the daemons cannot run here (a program missing, not root, an Avahi daemon already
    // running), or none.
    static std::optional<std::string> unavailableReason();

    std::string busAddress() const;

    // Starts the bus, then the Avahi daemon; false (with `error()`) when either does not come up.
    bool start();
    const std::string& error() const { return error_; }

    // `avahi-browse -r -t -p <type>` on the private bus: its output, one line per record.
    std::string browse(const std::string& type) const;

private:
    void stop();

    std::filesystem::path folder_;
    int busPid_ = -1;
    int avahiPid_ = -1;
    std::string error_;
};

}  // namespace quarn::testing
