/*
 * Takes each hello from the display server to an answer, authorize or deny. A key in the pairing
 * list goes straight to `admit`; another key waits in the queue for the user, whose consent leads
 * to the same `admit`. Consent alone does not pair a phone: the list is written in `admitted`,
 * once the server has confirmed the authorization. The list in the settings is the shared state,
 * and its observer passes changes on to the server, so code that edits the list does not call
 * `tellServer` itself.
 */
#include "display/PhoneAdmission.hpp"

#include "base/Call.hpp"
#include "base/Date.hpp"
#include "base/L10n.hpp"
#include "display/ShownPhoneName.hpp"
#include "model/ConnectionLogLines.hpp"
#include "model/PeerText.hpp"
#include "transport/link/QuarnIdentity.hpp"

#include <algorithm>
#include <chrono>
#include <string>

namespace quarn {

namespace {

// The key alone is the identity: a phone that changes its name stays remembered, and a stranger
// using a remembered name is still unknown.
bool samePhone(const PairedPhone& phone, const Bytes& key)
{
    return phone.key == key;
}

}  // namespace

PhoneAdmission::PhoneAdmission(Services services, Handlers handlers)
    : services_(std::move(services)), handlers_(std::move(handlers)), queue_(services_.alerts, queueHandlers())
{
    // The server keeps remembered phones through floods of strangers.
    tellServer();
    // The observer holds `this` without a guard, so the destructor has to remove it.
    pairingWatch_ = services_.settings.addDidChangeObserver([this](Settings::Property property) {
        if (property == Settings::Property::pairedPhones) tellServer();
    });
}

PhoneAdmission::~PhoneAdmission()
{
    services_.settings.removeObserver(pairingWatch_);
    callTimer_.cancel();
}

void PhoneAdmission::received(const DisplayHello& hello, bool isNew, int generation,
                              const DisplayServer::PeerIdentity& peer)
{
    const auto& phones = services_.settings.pairedPhones();
    bool remembered =
        std::any_of(phones.begin(), phones.end(), [&](const PairedPhone& phone) { return samePhone(phone, peer.key); });
    if (remembered) {
        admit(hello, isNew, generation, peer);
        return;
    }
    // A missing `modeOn` handler counts as the mode being off, so an unknown phone is then refused
    // without an alert.
    if (!handlers_.modeOn || !handlers_.modeOn()) {
        call(handlers_.refused, shownPhoneName(hello), true);
        services_.server->deny(generation);
        return;
    }
    // While the user is asked, a flood of new connections must not push this phone out.
    services_.server->markAsking(generation);
    queue_.ask({hello, isNew, generation, peer});
}

AdmissionQueue::Handlers PhoneAdmission::queueHandlers()
{
    // The queue lives inside this object, so its handlers may hold it plainly.
    AdmissionQueue::Handlers handlers;
    handlers.open = [this](const AdmissionQueue::Question& question, std::function<void(bool)> answer) {
        // The desktop may answer after the admission is gone: then nothing is left to admit.
        return allow(question.hello, question.peer.code, alive_.guard(std::move(answer)));
    };
    handlers.answered = [this](const AdmissionQueue::Question& question, bool consented) {
        if (consented) {
            admit(question.hello, question.isNew, question.generation, question.peer);
        } else {
            call(handlers_.refused, shownPhoneName(question.hello), false);
            services_.server->deny(question.generation);
        }
    };
    // The user has not decided about this phone, so the server denies it and `refused` is not
    // called.
    handlers.pushedOut = [this](const AdmissionQueue::Question& question) {
        services_.server->deny(question.generation);
    };
    // The phone has already gone, so there is no peer left to deny and the owner is just told.
    handlers.gaveUp = [this](const AdmissionQueue::Question& question) {
        call(handlers_.gaveUp, shownPhoneName(question.hello));
    };
    return handlers;
}

void PhoneAdmission::gone(int generation)
{
    queue_.gone(generation);
}

void PhoneAdmission::admit(const DisplayHello& hello, bool isNew, int generation,
                           const DisplayServer::PeerIdentity& peer)
{
    DisplayServer::SessionHandlers session = handlers_.session ? handlers_.session() : DisplayServer::SessionHandlers{};
    // The answer comes in a later main job, when the caller's references may be gone, so the
    // callback captures copies of the hello and the peer.
    services_.server->authorize(generation, std::move(session), services_.main,
                                alive_.guard([this, hello, isNew, peer](bool authorized) {
                                    // The connection ended meanwhile: nothing changes.
                                    if (authorized) admitted(hello, isNew, peer);
                                }));
}

void PhoneAdmission::admitted(const DisplayHello& hello, bool isNew, const DisplayServer::PeerIdentity& peer)
{
    // `isNew` is about the connection, not the phone: a remembered phone that connects again also
    // moves to the front with a new date, while a later hello on the same connection leaves the
    // list as it is.
    if (isNew) {
        remember(hello, peer.key);
        call(handlers_.paired, shownPhoneName(hello));
    }
    // An admitted phone ends the call, whichever phone was being called.
    stopCalling();
    call(handlers_.admitted, hello, isNew);
}

Alerts::AlertId PhoneAdmission::allow(const DisplayHello& hello, const std::string& code,
                                      std::function<void(bool)> answer)
{
    call(handlers_.asking, shownPhoneName(hello), code);
    Alerts::Admission alert{
        L10n::format("extended.allow.title %@", {shownPhoneName(hello)}),
        L10n::text("extended.allow.body.code"),
        code,
        L10n::text("extended.allow.confirm"),
        L10n::text("common.cancel"),
    };
    return services_.alerts->askToAdmit(alert, std::move(answer));
}

// Sends the complete key list each time, so a removed phone needs no message of its own.
void PhoneAdmission::tellServer()
{
    std::vector<Bytes> keys;
    for (const PairedPhone& phone : services_.settings.pairedPhones()) keys.push_back(phone.key);
    services_.server->setRemembered(std::move(keys));
}

// Rebuilds the list with this phone in front and its old entry left out, so a key is not listed
// twice. With A, B, C stored, B connecting gives B, A, C. The order matters because `callPhone`
// takes the front entry.
void PhoneAdmission::remember(const DisplayHello& hello, const Bytes& key)
{
    std::vector<PairedPhone> phones;
    phones.push_back(PairedPhone{key, hello.name, hello.model, Date::fromWallTime(services_.clock.wallTime())});
    for (const PairedPhone& phone : services_.settings.pairedPhones()) {
        if (!samePhone(phone, key)) phones.push_back(phone);
    }
    services_.settings.setPairedPhones(std::move(phones));
}

void PhoneAdmission::revoke(const PairedPhone& given)
{
    // A copy: the caller may hand in an entry of the very list replaced below.
    const PairedPhone phone = given;
    // The list is shortened before the connections are dropped, so a phone that reconnects at once
    // is already unknown to `received`.
    std::vector<PairedPhone> phones = services_.settings.pairedPhones();
    std::erase_if(phones, [&](const PairedPhone& entry) { return samePhone(entry, phone.key); });
    services_.settings.setPairedPhones(std::move(phones));
    services_.server->drop(phone.key);
    services_.log.note(ConnectionLogLines::permissionRevoked(PeerText::shown(phone.name)));
}

void PhoneAdmission::callPhone()
{
    const auto& phones = services_.settings.pairedPhones();
    if (phones.empty()) return;
    // Whole seconds since 1970, truncated toward zero, without sign: an earlier clock has no
    // token.
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(services_.clock.wallTime().time_since_epoch());
    // Half a second before 1970 truncates to 0 and still gets a token; two seconds before gives -2
    // and returns, leaving an earlier call untouched.
    if (seconds.count() < 0) return;
    services_.server->setCall(QuarnIdentity::fingerprint(phones.front().key) + "." + std::to_string(seconds.count()));
    // Without this the earlier call's timer would cut the new call short: called at 0 s and again
    // at 40 s, the phone is called until 100 s, not 60 s.
    callTimer_.cancel();
    callTimer_ = services_.main.asyncAfter(kCallSeconds, alive_.guard([this] { stopCalling(); }));
}

// Also runs when no call is under way, since each admission comes through here; it then clears
// what is already empty.
void PhoneAdmission::stopCalling()
{
    callTimer_.cancel();
    callTimer_ = Cancellable();
    services_.server->setCall(std::nullopt);
}

}  // namespace quarn
