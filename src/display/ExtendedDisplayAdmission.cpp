#include "display/ExtendedDisplay.hpp"

#include "base/Date.hpp"
#include "base/L10n.hpp"
#include "model/ConnectionLog.hpp"
#include "model/ConnectionLogLines.hpp"
#include "model/PeerText.hpp"
#include "transport/link/QuarnIdentity.hpp"

#include <algorithm>
#include <chrono>
#include <string>

namespace quarn {

namespace {


bool samePhone(const PairedPhone& phone, const Bytes& key)
{
    return phone.key == key;
}

}  // namespace

void ExtendedDisplay::received(const DisplayHello& hello, bool isNew, int generation,
                               const DisplayServer::PeerIdentity& peer)
{
    const auto& phones = settings_.pairedPhones();
    bool remembered = std::any_of(phones.begin(), phones.end(),
                                  [&](const PairedPhone& phone) { return samePhone(phone, peer.key); });
    if (remembered) {
        admit(hello, isNew, generation, peer);
        return;
    }
    if (status_ == Status::off) {
        call(notices_.refused, PeerText::shown(hello.name), true);
        server_->deny(generation);
        return;
    }
    // While the user is asked, a flood of new connections must not push this phone out.
    server_->markAsking(generation);
    admission_.ask({hello, isNew, generation, peer});
}

AdmissionQueue::Handlers ExtendedDisplay::admissionHandlers()
{
    // The queue lives inside this object, so its handlers may hold it plainly.
    AdmissionQueue::Handlers handlers;
    handlers.open = [this](const AdmissionQueue::Question& question, std::function<void(bool)> answer) {
        // The desktop may answer after the coordinator is gone: then nothing is left to admit.
        return allow(question.hello, question.peer.code, [weak = weak_from_this(), answer = std::move(answer)](bool consented) {
            if (weak.lock()) answer(consented);
        });
    };
    handlers.answered = [this](const AdmissionQueue::Question& question, bool consented) {
        if (consented) {
            admit(question.hello, question.isNew, question.generation, question.peer);
        } else {
            call(notices_.refused, PeerText::shown(question.hello.name), false);
            server_->deny(question.generation);
        }
    };
    handlers.pushedOut = [this](const AdmissionQueue::Question& question) { server_->deny(question.generation); };
    handlers.gaveUp = [this](const AdmissionQueue::Question& question) { call(notices_.gaveUp, question.hello.name); };
    return handlers;
}

void ExtendedDisplay::gone(int generation)
{
    admission_.gone(generation);
}

void ExtendedDisplay::admit(const DisplayHello& hello, bool isNew, int generation,
                            const DisplayServer::PeerIdentity& peer)
{
    server_->authorize(generation, services_.main,
                       [weak = weak_from_this(), hello, isNew, peer](bool authorized) {
                           auto self = weak.lock();
                           // The connection ended meanwhile: nothing changes.
                           if (!self || !authorized) return;
                           self->admitted(hello, isNew, peer);
                       });
}

void ExtendedDisplay::admitted(const DisplayHello& hello, bool isNew, const DisplayServer::PeerIdentity& peer)
{
    if (isNew) {
        remember(hello, peer.key);
        call(notices_.admitted, PeerText::shown(hello.name));
    }
    stopCalling();
    hasClient_ = true;
    if (status_ == Status::off) {
        // A later hello of a connected phone while the mode is off: connected, nothing more.
        if (!isNew) return;
        call(notices_.exitPhoneControl);
        settings_.setExtendedEnabled(true);
        setStatus(Status::waiting);
    }
    begin(hello);
}

Alerts::AlertId ExtendedDisplay::allow(const DisplayHello& hello, const std::string& code,
                                       std::function<void(bool)> answer)
{
    call(notices_.asking, PeerText::shown(hello.name), code);
    Alerts::Admission alert{
        L10n::format("extended.allow.title %@", {PeerText::shown(hello.name)}),
        L10n::text("extended.allow.body.code"),
        code,
        L10n::text("extended.allow.confirm"),
        L10n::text("common.cancel"),
    };
    return services_.platform.alerts->askToAdmit(alert, std::move(answer));
}

void ExtendedDisplay::watchPairingList()
{
    // The server keeps remembered phones through floods of strangers. Settings tells its
    // observers before the list is stored: the keys are read in a later main job.
    auto tellServer = [](ExtendedDisplay& self) {
        std::vector<Bytes> keys;
        for (const PairedPhone& phone : self.settings_.pairedPhones()) keys.push_back(phone.key);
        self.server_->setRemembered(std::move(keys));
    };
    tellServer(*this);
    pairingWatch_ = settings_.addObserver([this, tellServer](Settings::Property property) {
        if (property == Settings::Property::pairedPhones) later(tellServer);
    });
}

void ExtendedDisplay::remember(const DisplayHello& hello, const Bytes& key)
{
    std::vector<PairedPhone> phones;
    phones.push_back(PairedPhone{key, hello.name, hello.model, Date::fromWallTime(services_.clock.wallTime())});
    for (const PairedPhone& phone : settings_.pairedPhones()) {
        if (!samePhone(phone, key)) phones.push_back(phone);
    }
    settings_.setPairedPhones(std::move(phones));
}

void ExtendedDisplay::revoke(const PairedPhone& given)
{
    // A copy: the caller may hand in an entry of the very list replaced below.
    const PairedPhone phone = given;
    std::vector<PairedPhone> phones = settings_.pairedPhones();
    std::erase_if(phones, [&](const PairedPhone& entry) { return samePhone(entry, phone.key); });
    settings_.setPairedPhones(std::move(phones));
    server_->drop(phone.key);
    ConnectionLog::note(ConnectionLogLines::permissionRevoked(PeerText::shown(phone.name)));
}

void ExtendedDisplay::callPhone()
{
    const auto& phones = settings_.pairedPhones();
    if (phones.empty()) return;
    // Whole seconds since 1970, truncated toward zero, without sign: an earlier clock has no
    // token.
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(services_.clock.wallTime().time_since_epoch());
    if (seconds.count() < 0) return;
    server_->setCall(QuarnIdentity::fingerprint(phones.front().key) + "." + std::to_string(seconds.count()));
    callTimer_.cancel();
    callTimer_ = services_.main.asyncAfter(kCallSeconds, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->stopCalling();
    });
}

void ExtendedDisplay::stopCalling()
{
    callTimer_.cancel();
    callTimer_ = Cancellable();
    server_->setCall(std::nullopt);
}

}  // namespace quarn
