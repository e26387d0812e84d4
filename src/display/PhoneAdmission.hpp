#pragma once

#include "base/Bytes.hpp"
#include "base/Cancellable.hpp"
#include "base/Clock.hpp"
#include "base/Liveness.hpp"
#include "base/MainQueue.hpp"
#include "display/AdmissionQueue.hpp"
#include "model/Settings.hpp"
#include "platform/Alerts.hpp"
#include "transport/DisplayServer.hpp"
#include "transport/wire/DisplayHello.hpp"

#include <functional>
#include <memory>
#include <string>

namespace quarn {

// Which phones may connect, and the pairing list of those remembered. A remembered phone's hello
// is admitted at once; a new phone is refused unasked while the mode is off, and otherwise the
// user is asked about it (an `AdmissionQueue` keeps the order) and, once admitted, it joins the
// pairing list at the front. The display server's remembered keys follow the pairing list, and
// the front phone can be called (the server advertises a token for 60 s). Main thread; the
// server answers an authorization in a later main job.
class PhoneAdmission {
public:
    struct Services {
        // Asks the user about new phones.
        std::shared_ptr<Alerts> alerts;
        MainQueue& main;
        const Clock& clock;
        Settings& settings;
        std::shared_ptr<DisplayServer> server;
        // Where revoked permissions are written; must outlive the admission.
        ConnectionLog& log;
    };

    // What the owner hears, on the main thread, each only when set; a phone's name as it is
    // shown (`shownPhoneName`).
    struct Handlers {
        // Whether the mode is on; while it is off new phones are refused unasked.
        std::function<bool()> modeOn;
        // The server now has the phone of `hello` as its active peer; `isNew`: the first hello of
        // its connection.
        std::function<void(const DisplayHello& hello, bool isNew)> admitted;
        // A new phone waits for the user's answer in the alert, which shows this code.
        std::function<void(const std::string& phone, const std::string& code)> asking;
        // A new phone was admitted and joined the pairing list.
        std::function<void(const std::string& phone)> paired;
        // A new phone was refused: unasked while the mode is off (`modeOff`), or by the user.
        std::function<void(const std::string& phone, bool modeOff)> refused;
        // The phone of the open alert went (the alert is withdrawn).
        std::function<void(const std::string& phone)> gaveUp;
        // What the server is to call about a phone it admits now, until that phone's session
        // ends; none: the server tells nobody.
        std::function<DisplayServer::SessionHandlers()> session;
    };

    static constexpr double kCallSeconds = 60;

    PhoneAdmission(Services services, Handlers handlers);
    ~PhoneAdmission();

    PhoneAdmission(const PhoneAdmission&) = delete;
    PhoneAdmission& operator=(const PhoneAdmission&) = delete;

    // The display server's hello of pending peer `generation`.
    void received(const DisplayHello& hello, bool isNew, int generation, const DisplayServer::PeerIdentity& peer);
    // Pending peer `generation` went before it was authorized or refused.
    void gone(int generation);
    // Calls the front phone of the pairing list for `kCallSeconds`, in place of an earlier call.
    void callPhone();
    // Forgets a remembered phone and drops its connections.
    void revoke(const PairedPhone& phone);

private:
    void admit(const DisplayHello& hello, bool isNew, int generation, const DisplayServer::PeerIdentity& peer);
    void admitted(const DisplayHello& hello, bool isNew, const DisplayServer::PeerIdentity& peer);
    // What the admission queue's order means: the alert, the answer, the phones it lets go.
    AdmissionQueue::Handlers queueHandlers();
    Alerts::AlertId allow(const DisplayHello& hello, const std::string& code, std::function<void(bool)> answer);
    void tellServer();
    void remember(const DisplayHello& hello, const Bytes& key);
    void stopCalling();

    Services services_;
    Handlers handlers_;
    // Guards the answers and timers that may come after the admission is gone.
    Liveness alive_;
    // Unknown phones waiting for the user's answer, one alert at a time.
    AdmissionQueue queue_;
    Settings::ObserverId pairingWatch_ = 0;
    Cancellable callTimer_;
};

}  // namespace quarn
