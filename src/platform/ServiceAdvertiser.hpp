#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace quarn {

// Advertises one network service of this computer by DNS service discovery (Bonjour), so that
// phones on the network find the listener.
//
// Contract: every method may be called from any thread and returns at once; the advertisement
// itself happens in the background. The service gets the system's default name (the computer's
// name, renamed on a conflict) in the default domain. When the system's discovery service is
// not running, the calls are remembered and the service is registered as soon as it comes up;
// nothing is reported to the caller either way. Only one service is advertised per advertiser.
class ServiceAdvertiser {
public:
    using TxtRecord = std::map<std::string, std::string>;

    virtual ~ServiceAdvertiser() = default;

    // Advertises a service of `type` (such as "_quarndisplay._tcp") on TCP `port` with the TXT
    // record, replacing whatever this advertiser advertised before.
    virtual void advertise(const std::string& type, std::uint16_t port, const TxtRecord& txt) = 0;

    // Replaces the TXT record of the advertised service; does nothing while none is advertised.
    virtual void updateTxt(const TxtRecord& txt) = 0;

    // Stops advertising; does nothing while none is advertised.
    virtual void withdraw() = 0;
};

}  // namespace quarn
