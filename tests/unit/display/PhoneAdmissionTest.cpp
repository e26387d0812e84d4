/*
 * Checks who is let onto the phone display and who is turned away, and what the user, the phone
 * and the settings get to see of it. Each test sends hellos from simulated phones and runs the
 * main queue so that they reach the admission; where an alert opens, the test answers it or lets
 * the phone leave. The outcome is read from the messages the phone got, the paired phones in the
 * settings and the strings in `told`, whose order counts because whole vectors are compared.
 */
#include "display/PhoneAdmission.hpp"

#include "base/L10n.hpp"
#include "model/PeerText.hpp"
#include "support/ExtendedDisplayFixture.hpp"
#include "support/PumpUntil.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace quarn {
namespace {

using testing::PhoneApp;

// The admission alone over the fixture's display server and simulated desktop, no coordinator:
// the server's hellos and departures reach it as main jobs, as the coordinator hands them on,
// and what it tells is written to `told` ("asking Stranger 1234", "paired Friend",
// "admitted Friend", "refused Stranger while off" or "by the user", "gave up Gone").
class PhoneAdmissionTest : public testing::ExtendedDisplayFixture {
protected:
    // Both handlers only queue a job. `admission` is a later member, not yet constructed while
    // this server is being built, and is first looked up when `main` runs; a test must therefore
    // run `main` before it can see what a hello or a departure did.
    std::shared_ptr<DisplayServer> makeServerForAdmission()
    {
        DisplayServer::Handlers handlers;
        handlers.hello = [this](const DisplayHello& hello, bool isNew, int generation,
                                const DisplayServer::PeerIdentity& peer) {
            // `[=]` copies the hello and the peer although they come in as references, so the job
            // can outlive the handler's arguments.
            main.async([=, this] { admission->received(hello, isNew, generation, peer); });
        };
        handlers.gone = [this](int generation) { main.async([=, this] { admission->gone(generation); }); };
        return makeServer(std::move(handlers));
    }

    std::unique_ptr<PhoneAdmission> makeAdmission()
    {
        PhoneAdmission::Handlers handlers;
        // Asked afresh on every call, so a test can switch `modeOn` after the admission has been
        // built.
        handlers.modeOn = [this] { return modeOn; };
        handlers.admitted = [this](const DisplayHello& hello, bool isNew) {
            told.push_back("admitted " + hello.name + (isNew ? "" : " again"));
        };
        handlers.asking = [this](const std::string& phone, const std::string& code) {
            told.push_back("asking " + phone + " " + code);
        };
        handlers.paired = [this](const std::string& phone) { told.push_back("paired " + phone); };
        handlers.refused = [this](const std::string& phone, bool modeOff) {
            told.push_back("refused " + phone + (modeOff ? " while off" : " by the user"));
        };
        handlers.gaveUp = [this](const std::string& phone) { told.push_back("gave up " + phone); };
        return std::make_unique<PhoneAdmission>(PhoneAdmission::Services{sim.alerts, main, main, settings, server, log},
                                                std::move(handlers));
    }

    std::vector<std::string> takeTold() { return std::exchange(told, {}); }

    bool modeOn = false;
    std::vector<std::string> told;
    // The fixture's server, made before the admission that speaks to it.
    std::shared_ptr<DisplayServer> admissionServer = makeServerForAdmission();
    std::unique_ptr<PhoneAdmission> admission = makeAdmission();
};

TEST_F(PhoneAdmissionTest, AnUnknownPhoneWhileOffIsRefusedWithoutAnAlert)
{
    auto phone = connect();
    phone->sendHello(helloFrom("Stranger"));
    settle();
    EXPECT_EQ(phone->count(WireType::denied), 1);
    EXPECT_TRUE(sim.alerts->shown().empty());
    EXPECT_TRUE(settings.pairedPhones().empty());
    EXPECT_EQ(takeTold(), (std::vector<std::string>{"refused Stranger while off"}));
}

TEST_F(PhoneAdmissionTest, AnUnknownPhoneWhileOnIsAdmittedOnlyWithTheUsersConsent)
{
    modeOn = true;
    auto refused = connect();
    const std::string code = *refused->code();
    refused->sendHello(helloFrom("Stranger"));
    settle();
    ASSERT_EQ(sim.alerts->open(), 1u);
    EXPECT_EQ(sim.alerts->shown()[0].code, code);
    EXPECT_NE(sim.alerts->shown()[0].title.find("Stranger"), std::string::npos);
    EXPECT_FALSE(refused->welcome()) << "the phone waits while the alert is open";
    sim.alerts->answer(false);
    settle();
    EXPECT_EQ(refused->count(WireType::denied), 1);
    EXPECT_TRUE(settings.pairedPhones().empty());
    EXPECT_EQ(takeTold(), (std::vector<std::string>{"asking Stranger " + code, "refused Stranger by the user"}));

    // A phone that leaves while its alert is open takes the alert with it.
    auto gone = connect();
    const std::string goneCode = *gone->code();
    gone->sendHello(helloFrom("Gone"));
    settle();
    ASSERT_EQ(sim.alerts->open(), 1u);
    gone->close();
    settle();
    EXPECT_EQ(sim.alerts->open(), 0u);
    ASSERT_EQ(sim.alerts->withdrawn().size(), 1u);
    EXPECT_NE(sim.alerts->withdrawn()[0].title.find("Gone"), std::string::npos);
    EXPECT_TRUE(settings.pairedPhones().empty());
    EXPECT_EQ(takeTold(), (std::vector<std::string>{"asking Gone " + goneCode, "gave up Gone"}));

    // The phone being asked about is not pushed out by a flood of new connections.
    auto welcome = connect();
    welcome->sendHello(helloFrom("Friend"));
    settle();
    std::vector<std::shared_ptr<PhoneApp>> flood;
    // `<=` opens one connection more than `kMaxUnadmitted`, so the limit is passed even without
    // counting Friend. None of these sends a hello.
    for (std::size_t i = 0; i <= DisplayServer::kMaxUnadmitted; ++i) flood.push_back(connect());
    // Drops the "asking Friend" entry, leaving for the comparison below just what the answer
    // brings about: pairing first, then admission.
    takeTold();
    sim.alerts->answer(true);
    settle();
    EXPECT_TRUE(welcome->welcome());
    EXPECT_EQ(takeTold(), (std::vector<std::string>{"paired Friend", "admitted Friend"}));
    ASSERT_EQ(settings.pairedPhones().size(), 1u);
    EXPECT_EQ(settings.pairedPhones()[0].key, welcome->publicKey());
    EXPECT_EQ(settings.pairedPhones()[0].name, "Friend");
}

// The alert's title and the `told` strings must hold the same shortened text. A name with nothing
// visible left falls back to the model, and a model of blanks to the text for an unnamed phone.
TEST_F(PhoneAdmissionTest, AHostileNameIsShownBoundedInTheAlertAndTheNotices)
{
    std::string towering = "Evil\nPhone\u202E";
    // Two bytes each in UTF-8, so the name comes to 13 + 60,000 = 60,013 bytes. What is shown has
    // the newline turned into a space, the override dropped and all but two accents cut.
    for (int i = 0; i < 30'000; ++i) towering += "\u0301";
    std::string joiners;
    // Three bytes each in UTF-8, 65,100 in all, and not one of them visible.
    for (int i = 0; i < 21'700; ++i) joiners += "\u200D";
    const struct {
        const char* what;
        std::string name;
        std::string model;
        std::string shown;
    } cases[] = {
        {"a tower of accents", towering, "iPhone16,1", "Evil Phone\u0301\u0301"},
        {"only bidirectional controls: the model", "\u202E\u2067\u2069", "iPhone16,1", "iPhone16,1"},
        {"only joiners, and a model of blanks: an unnamed phone", joiners, "\t \u3000", L10n::text("phone.unnamed")},
    };
    modeOn = true;
    for (const auto& c : cases) {
        auto phone = connect();
        const std::string code = *phone->code();
        DisplayHello hello = helloFrom(c.name);
        hello.model = c.model;
        phone->sendHello(hello);
        settle();
        ASSERT_EQ(sim.alerts->open(), 1u) << c.what;
        // `shown()` keeps the alerts of earlier cases too, so the current one is the last.
        EXPECT_EQ(sim.alerts->shown().back().title, L10n::format("extended.allow.title %@", {c.shown})) << c.what;
        // Refusing closes the alert and remembers nobody, so the next case again finds exactly one
        // open.
        sim.alerts->answer(false);
        settle();
        EXPECT_EQ(takeTold(),
                  (std::vector<std::string>{"asking " + c.shown + " " + code, "refused " + c.shown + " by the user"}))
            << c.what;
    }
}

// Moves the queue of strangers on in three ways: the asked phone leaves, a waiting one leaves, the
// user answers. Were `kMaxWaiting` 4, strangers 1 to 35 would be refused and 36 to 39 would wait;
// closing 0 brings up 36, 37 leaves unasked, and refusing 36 brings up 38. The indices used below
// need `kMaxWaiting` to be at least 3.
TEST_F(PhoneAdmissionTest, StrangersAreAskedAboutOneAtATimeAndCannotKeepARememberedPhoneOut)
{
    modeOn = true;
    constexpr int kStrangers = 40;
    std::vector<std::shared_ptr<PhoneApp>> strangers;
    for (int i = 0; i < kStrangers; ++i) {
        strangers.push_back(connect());
        strangers.back()->sendHello(helloFrom("Stranger " + std::to_string(i)));
        // Handles each hello before the next is sent, so the phones queue in the order of their
        // numbers and Stranger 0 holds the alert.
        main.runUntilIdle();
    }
    auto titled = [](const Alerts::Admission& alert, const std::string& name) {
        return alert.title == L10n::format("extended.allow.title %@", {name});
    };
    // One alert; a few wait for theirs, and the ones waiting longest beyond them are refused.
    ASSERT_EQ(sim.alerts->shown().size(), 1u);
    EXPECT_EQ(sim.alerts->open(), 1u);
    EXPECT_TRUE(titled(sim.alerts->shown()[0], "Stranger 0"));
    const int waiting = static_cast<int>(AdmissionQueue::kMaxWaiting);
    for (int i = 0; i < kStrangers; ++i) {
        const bool kept = i == 0 || i >= kStrangers - waiting;
        EXPECT_EQ(strangers[i]->count(WireType::denied), kept ? 0 : 1) << i;
        EXPECT_EQ(strangers[i]->ended(), !kept) << i;
    }

    // A remembered phone is welcomed at once.
    auto known = greeted(helloFrom("Known"));
    EXPECT_TRUE(known->welcome());

    // The asked phone goes: its alert closes at once and the next waiting phone is asked about.
    strangers[0]->close();
    main.runUntilIdle();
    ASSERT_EQ(sim.alerts->withdrawn().size(), 1u);
    EXPECT_TRUE(titled(sim.alerts->withdrawn()[0], "Stranger 0"));
    ASSERT_EQ(sim.alerts->shown().size(), 2u);
    EXPECT_TRUE(titled(sim.alerts->shown()[1], "Stranger " + std::to_string(kStrangers - waiting)));

    // A waiting phone that goes is not asked about; the user's answer moves on to the next.
    strangers[kStrangers - waiting + 1]->close();
    main.runUntilIdle();
    sim.alerts->answer(false);
    main.runUntilIdle();
    EXPECT_EQ(strangers[kStrangers - waiting]->count(WireType::denied), 1);
    ASSERT_EQ(sim.alerts->shown().size(), 3u);
    EXPECT_TRUE(titled(sim.alerts->shown()[2], "Stranger " + std::to_string(kStrangers - waiting + 2)));
    EXPECT_EQ(sim.alerts->open(), 1u);
    EXPECT_TRUE(known->welcome());
    EXPECT_FALSE(known->ended());
}

// The public key decides which phone it is, not the name or the connection. Two phones are paired
// beforehand, and a hello under a known key must rewrite that phone's entry instead of adding a
// third. `modeOn` stays false throughout, so a remembered phone is admitted even then.
TEST_F(PhoneAdmissionTest, TheSamePhoneOnASecondConnectionKeepsOneRenewedEntryAtTheFront)
{
    auto other = connect();
    pair(*other, "Other");
    auto phone = connect();
    pair(*phone, "Old name");
    main.setWallTime(Clock::WallTime(std::chrono::seconds(1'800'000'000)));
    phone->sendHello(helloFrom("Old name"));
    settle();

    // The same key again, on a new connection (the phone restarted its app), with a new name.
    main.advance(100);
    auto again = connect({.identity = phone->identity()});
    DisplayHello renamed = helloFrom("New name");
    renamed.model = "iPhone17,1";
    // Read before the hello goes out, because the entry's `lastUsed` must equal the wall time at
    // which the phone is admitted.
    const Date admittedAt = Date::fromWallTime(main.wallTime());
    again->sendHello(renamed);
    settle();
    EXPECT_TRUE(again->welcome());
    const auto& phones = settings.pairedPhones();
    ASSERT_EQ(phones.size(), 2u);
    EXPECT_EQ(phones[0].key, phone->publicKey());
    EXPECT_EQ(phones[0].name, "New name");
    EXPECT_EQ(phones[0].model, "iPhone17,1");
    EXPECT_EQ(phones[0].lastUsed, admittedAt);
    EXPECT_EQ(phones[1].name, "Other");
    // "paired" is told when a remembered phone is admitted too, not just after the user's first
    // consent; the `pair` calls above told nothing.
    EXPECT_EQ(takeTold(), (std::vector<std::string>{"paired Old name", "admitted Old name", "paired New name",
                                                    "admitted New name"}));
}

// A call shows up as a `call` entry in the advertised service's TXT record. With no paired phone
// it does not appear, and admitting a phone takes it away again.
TEST_F(PhoneAdmissionTest, ACallEndsOnceAPhoneIsAdmitted)
{
    server->start();
    // `token` below dereferences the current service, so the advertisement has to be up before its
    // first use.
    ASSERT_TRUE(testing::pumpUntil(main, [&] { return sim.serviceAdvertiser->current().has_value(); }));
    auto token = [&]() -> std::optional<std::string> {
        // Runs the pending main jobs first, so the record is read after they took effect. This
        // also carries a hello just sent to the admission, which is why the last check needs no
        // `settle()`.
        main.runUntilIdle();
        auto service = sim.serviceAdvertiser->current();
        auto call = service->txt.find("call");
        if (call == service->txt.end()) return std::nullopt;
        return call->second;
    };
    admission->callPhone();
    EXPECT_EQ(token(), std::nullopt) << "no phone to call";

    auto phone = connect();
    pair(*phone);
    main.runUntilIdle();
    admission->callPhone();
    ASSERT_TRUE(token());
    phone->sendHello(helloFrom("Aki の iPhone"));
    EXPECT_EQ(token(), std::nullopt);
    EXPECT_EQ(takeTold(), (std::vector<std::string>{"paired Aki の iPhone", "admitted Aki の iPhone"}));
}

}  // namespace
}  // namespace quarn
