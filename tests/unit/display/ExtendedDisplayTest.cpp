/*
 * Runs the ExtendedDisplay coordinator against simulated platform services and phones that connect
 * to its server, through switching modes, admitting phones, starting and ending sessions and
 * exchanging settings. A test usually gets its phone from remembered(), acts from the phone's side
 * or the computer's, lets the queue carry the result through, and then reads the status, the
 * messages the phone received and the recorded events. runUntilIdle stops short of a start's timed
 * pauses while settle goes past them, which lets tests look at a start halfway. Events and
 * counters pile up on the fixture, so they are taken or noted before the step being measured.
 */
#include "display/ExtendedDisplay.hpp"

#include "support/ConnectionLogRecorder.hpp"
#include "support/ExtendedDisplayFixture.hpp"
#include "support/PumpUntil.hpp"
#include "transport/link/QuarnIdentity.hpp"

#include <gtest/gtest.h>

namespace quarn {
namespace {

using Status = ExtendedDisplay::Status;

// Events stand in the order the coordinator made its calls, so comparing the whole list also
// checks that order and that no other recorded call was made.
class ExtendedDisplayTest : public testing::ExtendedDisplayFixture {
protected:
    ExtendedDisplayTest()
    {
        // Registered before the coordinator is made, so the count covers the coordinator's writes
        // from its very first one. Tests compare differences, since their setup writes the
        // property too.
        settingsChanges = settings.addObserver([this](Settings::Property property) {
            if (property == Settings::Property::extendedEnabled) ++extendedEnabledWrites;
        });
        display = makeDisplay();
    }

    // A coordinator whose calls to the rest of the program are recorded in `events`.
    std::shared_ptr<ExtendedDisplay> makeDisplay()
    {
        auto made = makeCoordinator();
        ExtendedDisplay::Notices notices;
        notices.exitPhoneControl = [this] { events.push_back("exit phone control"); };
        notices.openPhoneApp = [this] { events.push_back("open phone app"); };
        notices.goHomeOnPhone = [this] { events.push_back("home"); };
        notices.iconStateChanged = [this] { events.push_back("icon"); };
        made->setNotices(notices);
        ExtendedDisplay::Companions companions;
        companions.startPlacer = [this](DisplayId id) { events.push_back("placer " + std::to_string(id)); };
        companions.watchCursor = [this](std::optional<DisplayId> id) {
            // A call without a display is not recorded, so the expected lists hold only the calls
            // that name a display to watch.
            if (id) events.push_back("watch cursor " + std::to_string(*id));
        };
        made->setCompanions(companions);
        return made;
    }

    // Starts the server's listener and waits until it is advertised (the call token's place).
    bool restoreAndAdvertise()
    {
        display->restore();
        // Callers assert this result, because callToken gives nullopt both when nothing is
        // advertised and when no call is under way.
        return testing::pumpUntil(main, [&] { return sim.serviceAdvertiser->current().has_value(); });
    }

    std::optional<std::string> callToken()
    {
        // A change to the advertised record may still be waiting on the queue, so the work that is
        // due runs before the record is read.
        main.runUntilIdle();
        auto service = sim.serviceAdvertiser->current();
        if (!service) return std::nullopt;
        auto call = service->txt.find("call");
        if (call == service->txt.end()) return std::nullopt;
        return call->second;
    }

    std::vector<std::string> takeEvents() { return std::exchange(events, {}); }

    std::vector<std::string> takeLog() { return log.take(); }

    Settings::ObserverId settingsChanges = 0;
    int extendedEnabledWrites = 0;
    std::vector<std::string> events;
};

// --- status and modes ---

TEST_F(ExtendedDisplayTest, RestoreWaitsOnlyWhenTheModeWasChosenAndNeverCalls)
{
    // With a phone on the pairing list there is somebody to call, so the missing token below comes
    // from restore itself and not from an empty list.
    pair(*connect());
    settings.setExtendedEnabled(true);
    display->restore();
    EXPECT_EQ(display->status(), Status::waiting);
    EXPECT_EQ(callToken(), std::nullopt);
    EXPECT_TRUE(takeEvents().empty());

    settings.setExtendedEnabled(false);
    // A second coordinator over the same settings behaves like a fresh launch: it takes up the
    // choice that was stored, here off.
    auto other = makeDisplay();
    other->restore();
    EXPECT_EQ(other->status(), Status::off);
}

TEST_F(ExtendedDisplayTest, SwitchingOnWithoutAPhoneCallsTheFrontPhoneForSixtySecondsOnce)
{
    ASSERT_TRUE(restoreAndAdvertise());
    auto phone = connect();
    pair(*phone);
    // The token is the phone's fingerprint, a dot and the wall time of the call in whole seconds,
    // so the clock is set to a known value first.
    main.setWallTime(Clock::WallTime(std::chrono::seconds(1'800'000'000)));
    display->useExtended(true);
    // The mode is already on, so this repeat must do nothing: each event below appears once.
    display->useExtended(true);
    EXPECT_EQ(display->status(), Status::waiting);
    EXPECT_TRUE(settings.extendedEnabled());
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"exit phone control", "open phone app"}));
    const std::string fingerprint = QuarnIdentity::fingerprint(phone->publicKey());
    EXPECT_EQ(callToken(), fingerprint + ".1800000000");

    // Called again 30 s later: a fresh token and a fresh 60 s.
    main.advance(30);
    display->usePhoneControl();
    EXPECT_EQ(callToken(), fingerprint + ".1800000000") << "switching off does not end a call";
    display->useExtended(false);
    EXPECT_EQ(callToken(), fingerprint + ".1800000030");
    // The 60 s count from the second call: the token stands after 59 s and is gone after 60. The
    // first call would have run out 30 s into this one, and its end must not take the newer token
    // away.
    main.advance(59);
    EXPECT_TRUE(callToken());
    main.advance(1);
    EXPECT_EQ(callToken(), std::nullopt);
}

TEST_F(ExtendedDisplayTest, SwitchingOnWithAnEmptyPairingListMakesNoCall)
{
    ASSERT_TRUE(restoreAndAdvertise());
    display->useExtended(false);
    EXPECT_EQ(display->status(), Status::waiting);
    EXPECT_EQ(callToken(), std::nullopt);
    // Leaving phone control does not depend on having a phone to call, so it is still recorded,
    // while opening the phone's app is not.
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"exit phone control"}));
}

TEST_F(ExtendedDisplayTest, SwitchingOffWithoutAPhoneSendsNothingButEndsTheSession)
{
    display->useExtended(false);
    takeEvents();
    display->usePhoneControl();
    EXPECT_EQ(display->status(), Status::off);
    EXPECT_FALSE(settings.extendedEnabled());
    EXPECT_TRUE(takeEvents().empty());
    // Switching off a second time finds the mode already off and must leave it there.
    display->usePhoneControl();
    EXPECT_EQ(display->status(), Status::off);
}

TEST_F(ExtendedDisplayTest, ARememberedPhoneSwitchesTheModeOnAndGoesLive)
{
    std::vector<Status> seen;
    // Reads the status while the old value still stands, so the list holds each status being left
    // and not the one reached: off on the way to waiting, then waiting on the way to live.
    display->addObserver([&](ExtendedDisplay::Property property) {
        if (property == ExtendedDisplay::Property::status) seen.push_back(display->status());
    });
    // greeted() returns while the start is still in its pauses, whereas tests that use
    // remembered() find the session live straight afterwards.
    auto phone = greeted();
    // Waiting while the start pauses; observers are told before each assignment.
    EXPECT_EQ(display->status(), Status::waiting);
    EXPECT_EQ(seen, (std::vector<Status>{Status::off}));
    EXPECT_TRUE(settings.extendedEnabled());
    settle();

    EXPECT_EQ(display->status(), Status::live);
    EXPECT_EQ(seen, (std::vector<Status>{Status::off, Status::waiting}));
    EXPECT_TRUE(display->hasClient());
    ASSERT_EQ(virtualDisplays().size(), 1u);
    const DisplayId shown = virtualDisplays()[0];
    EXPECT_EQ(display->targetDisplay(), shown);
    // Phone control ends as the mode comes on. The placer and the cursor watch need the identifier
    // of the new display, so they come later, and the icon is last.
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"exit phone control", "placer " + std::to_string(shown),
                                                      "watch cursor " + std::to_string(shown), "icon"}));
    EXPECT_TRUE(phone->welcome());
    EXPECT_EQ(sim.powerManagement->heldAssertions(), (std::vector<std::string>{DisplaySession::kAssertionName}));

    // The phone hears the shared settings, then the addresses; frames come as config and video.
    const auto sent = settingsSent(*phone);
    // Stops the test before the list is indexed if a message is missing, and shows that going live
    // sent nothing beyond these two.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].displaySize, "standard");
    EXPECT_EQ(sent[0].videoQuality, "auto");
    EXPECT_EQ(sent[0].notebookFit, false);
    EXPECT_EQ(sent[1].macID, server->mac().id);
    // The result is the number of captures that took the frame: 1 means a single stream runs on
    // this display, and 0 would mean that its capture is gone.
    EXPECT_EQ(sim.screenCapture->deliverFrame(shown), 1);
    ASSERT_TRUE(testing::pumpUntil(main, [&] { return phone->count(WireType::video) > 0; }));
    EXPECT_EQ(phone->count(WireType::config), 1);
    EXPECT_EQ(payloads(*phone, WireType::video)[0].at(0), 1) << "the first frame is a key frame";
}

TEST_F(ExtendedDisplayTest, SwitchingOffKeepsThePhoneAndSwitchingBackOnResumesIt)
{
    auto phone = remembered();
    takeEvents();
    display->usePhoneControl();
    main.runUntilIdle();
    EXPECT_EQ(display->status(), Status::off);
    EXPECT_FALSE(settings.extendedEnabled());
    EXPECT_TRUE(display->hasClient());
    EXPECT_EQ(phone->count(WireType::standby), 1);
    // The phone is still connected, so it is sent home; switching off without a phone records
    // nothing.
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"home"}));
    EXPECT_TRUE(virtualDisplays().empty());
    EXPECT_TRUE(sim.powerManagement->heldAssertions().empty());

    // A later hello while off keeps the phone connected, but starts nothing.
    phone->sendHello(helloFrom("Aki の iPhone"));
    settle();
    EXPECT_EQ(display->status(), Status::off);
    EXPECT_TRUE(display->hasClient());
    EXPECT_TRUE(virtualDisplays().empty());
    EXPECT_TRUE(takeEvents().empty());

    display->useExtended(true);
    main.runUntilIdle();
    // With a phone connected, switching on sends it a resume in place of a call, so there is no
    // token and no event for opening the app. The phone answers with a hello, and that leads to
    // the new session.
    EXPECT_EQ(phone->count(WireType::resume), 1);
    EXPECT_EQ(callToken(), std::nullopt);
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"exit phone control"}));
    phone->sendHello(helloFrom("Aki の iPhone"));
    settle();
    EXPECT_EQ(display->status(), Status::live);

    // A resume from the phone while the mode is on changes nothing.
    phone->sendResume();
    settle();
    EXPECT_EQ(display->status(), Status::live);
    // The count is still 1: a resume that came from the phone is not answered with another.
    EXPECT_EQ(phone->count(WireType::resume), 1);
}

TEST_F(ExtendedDisplayTest, ThePhoneLeavingSwitchesOffAndForgetsItsSettings)
{
    auto phone = remembered();
    // Gives phoneSettings a value, so that finding it empty after the phone has left proves it was
    // forgotten.
    phone->sendSettings(patch([](RemoteSettings& s) { s.padStyle = "mouse"; }));
    settle();
    ASSERT_TRUE(display->phoneSettings());
    takeEvents();
    const int writes = extendedEnabledWrites;
    phone->close();
    settle();
    EXPECT_EQ(display->status(), Status::off);
    EXPECT_FALSE(display->hasClient());
    EXPECT_FALSE(display->phoneSettings());
    EXPECT_FALSE(settings.extendedEnabled());
    // Going live had already written the choice, so the difference is what counts: the phone's
    // leaving writes it exactly once.
    EXPECT_EQ(extendedEnabledWrites, writes + 1);
    EXPECT_TRUE(virtualDisplays().empty());
    // Nothing is sent home here, unlike when the user switches off, because the phone is already
    // gone.
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"icon"}));
}

TEST_F(ExtendedDisplayTest, ThePhoneLeavingWhileOffLeavesTheChoiceUnwritten)
{
    auto phone = remembered();
    display->usePhoneControl();
    // Noted after the switch-off, whose own write is thereby left out. The close then finds the
    // mode off and must not write the choice again.
    const int writes = extendedEnabledWrites;
    phone->close();
    settle();
    EXPECT_EQ(display->status(), Status::off);
    EXPECT_FALSE(display->hasClient());
    EXPECT_EQ(extendedEnabledWrites, writes);
}

// --- admission and pairing (which phone may connect: PhoneAdmissionTest) ---

TEST_F(ExtendedDisplayTest, ANewPhoneTheUserAdmitsGoesLiveAndOneThatWentLeavesNoClient)
{
    std::vector<std::string> gaveUp;
    ExtendedDisplay::Notices notices;
    notices.gaveUp = [&](const std::string& phone) { gaveUp.push_back(phone); };
    // Only one notice is filled in, so the coordinator has to get through asking, admitting and
    // going live with the others unset.
    display->setNotices(notices);
    display->useExtended(false);
    auto gone = connect();
    gone->sendHello(helloFrom("Gone"));
    settle();
    // Nobody has answered the question about this phone yet, so its going is told as giving up.
    gone->close();
    settle();
    EXPECT_EQ(gaveUp, (std::vector<std::string>{"Gone"}));
    EXPECT_FALSE(display->hasClient());

    auto welcome = connect();
    welcome->sendHello(helloFrom("Friend"));
    settle();
    // The hello sent before the question is enough: once admitted, the phone goes live without
    // sending another.
    sim.alerts->answer(true);
    settle();
    EXPECT_TRUE(display->hasClient());
    EXPECT_EQ(display->status(), Status::live);
}

// What the terminal tells the user: each step of a phone's way in and out, and why a session
// found no display.
TEST_F(ExtendedDisplayTest, NoticesFollowEachPhoneInAndOut)
{
    // All the notices share one list, so the comparison also checks their order from one phone to
    // the next.
    std::vector<std::string> told;
    ExtendedDisplay::Notices notices;
    notices.asking = [&](const std::string& phone, const std::string& code) {
        told.push_back("asking " + phone + " " + code);
    };
    notices.admitted = [&](const std::string& phone) { told.push_back("admitted " + phone); };
    notices.refused = [&](const std::string& phone, bool modeOff) {
        told.push_back("refused " + phone + (modeOff ? " while off" : " by the user"));
    };
    notices.left = [&](const std::string& phone) { told.push_back("left " + phone); };
    notices.displayFailed = [&](VirtualDisplayHost::Failure why) {
        told.push_back(why == VirtualDisplayHost::Failure::noRoom ? "no room" : "no display");
    };
    display->setNotices(notices);

    // The mode has not been switched on yet, so this phone is refused without the user being
    // asked.
    auto whileOff = connect();
    whileOff->sendHello(helloFrom("Early"));
    settle();
    display->useExtended(false);
    auto refused = connect();
    // Read from the phone's side of the connection. The question put to the user must carry the
    // same code, which is how the user can match it to the phone.
    const std::string code = *refused->code();
    refused->sendHello(helloFrom("Stranger"));
    settle();
    sim.alerts->answer(false);
    settle();
    // From here on the window server makes no virtual display. An admitted phone is then told of
    // as having no room, yet it stays connected until it closes by itself.
    sim.windowServer->setRefusesVirtualDisplays(true);
    auto friendly = connect();
    const std::string friendlyCode = *friendly->code();
    friendly->sendHello(helloFrom("Friend"));
    settle();
    sim.alerts->answer(true);
    settle();
    friendly->close();
    settle();
    EXPECT_EQ(told, (std::vector<std::string>{"refused Early while off", "asking Stranger " + code,
                                              "refused Stranger by the user", "asking Friend " + friendlyCode,
                                              "admitted Friend", "no room", "left Friend"}));
}

TEST_F(ExtendedDisplayTest, ASecondPhoneTakesThePlaceOfTheFirst)
{
    auto first = remembered(helloFrom("First"));
    ASSERT_EQ(display->status(), Status::live);
    // The test never closes the first phone, so the coordinator has to let it go and take its
    // display down: one virtual display remains, made under the second phone's name.
    auto second = remembered(helloFrom("Second"));
    EXPECT_TRUE(display->hasClient());
    EXPECT_EQ(display->status(), Status::live);
    ASSERT_EQ(virtualDisplays().size(), 1u);
    EXPECT_EQ(sim.windowServer->virtualDisplayRequests().back().name, "Second");
    EXPECT_EQ(settings.pairedPhones()[0].name, "Second");
}

TEST_F(ExtendedDisplayTest, RevokingForgetsThePhoneDropsItAndSaysSo)
{
    auto absent = connect();
    pair(*absent, "Absent");
    auto phone = remembered();
    takeLog();

    // The phone that last came in with a hello leads the list, and pair() alone puts no other
    // ahead of it. Absent is therefore at index 1, and so is the entry paired again below.
    display->revoke(settings.pairedPhones()[1]);
    settle();
    ASSERT_EQ(settings.pairedPhones().size(), 1u);
    EXPECT_EQ(display->status(), Status::live) << "a phone that is not connected only leaves the list";
    EXPECT_EQ(takeLog(), (std::vector<std::string>{"Absent の許可を取り消しました"}));

    // The name came from a phone: it cannot add lines of its own.
    pair(*absent, "Evil\n2026-01-01 00:00:00  forged");
    display->revoke(settings.pairedPhones()[1]);
    EXPECT_EQ(takeLog(), (std::vector<std::string>{"Evil 2026-01-01 00:00:00  forged の許可を取り消しました"}));

    // Index 0 is the connected phone. Revoking it ends its connection as well, and with that the
    // session and the mode.
    display->revoke(settings.pairedPhones()[0]);
    settle();
    EXPECT_TRUE(settings.pairedPhones().empty());
    EXPECT_TRUE(phone->ended());
    EXPECT_FALSE(display->hasClient());
    EXPECT_EQ(display->status(), Status::off);
}

// --- session start and end ---

// A capture the service refuses leaves the phone's display unavailable, with the reason told;
// only a missing permission makes the phone say so and the system ask for it.
TEST_F(ExtendedDisplayTest, ARefusedCaptureIsUnavailableAndOnlyAMissingPermissionIsAskedFor)
{
    std::vector<std::string> reasons;
    // Starts from the notices already set, so adding this one keeps those that record events.
    ExtendedDisplay::Notices notices = display->notices();
    notices.captureFailed = [&reasons](const std::string& reason) { reasons.push_back(reason); };
    display->setNotices(notices);
    sim.screenCapture->refuseStreams("the X server refused the capture");
    auto phone = remembered();
    EXPECT_EQ(display->status(), Status::unavailable);
    EXPECT_EQ(payloads(*phone, WireType::status), (std::vector<Bytes>{{2}}));
    EXPECT_EQ(reasons, (std::vector<std::string>{"the X server refused the capture"}));
    EXPECT_EQ(sim.screenCapture->permissionRequests(), 0);
    EXPECT_TRUE(virtualDisplays().empty());

    sim.screenCapture->refuseStreams({});
    sim.screenCapture->setPermitted(false);
    // The failed start did not drop the phone, so a hello over the same connection is enough for
    // another try.
    phone->sendHello(helloFrom("Aki の iPhone"));
    settle();
    EXPECT_EQ(display->status(), Status::needsPermission);
    // The list holds the status messages since the phone connected, so the earlier one is still in
    // front: 2 was sent for unavailable and 1 for needsPermission.
    EXPECT_EQ(payloads(*phone, WireType::status), (std::vector<Bytes>{{2}, {1}}));
    EXPECT_EQ(sim.screenCapture->permissionRequests(), 1);
    EXPECT_TRUE(virtualDisplays().empty());

    // Granted in the system's settings: the phone's next hello starts again.
    sim.screenCapture->setPermitted(true);
    phone->sendHello(helloFrom("Aki の iPhone"));
    settle();
    EXPECT_EQ(display->status(), Status::live);
}

TEST_F(ExtendedDisplayTest, AMirrorGoesLiveWithoutPlacerOrCursorWatch)
{
    auto phone = remembered(helloFrom("Aki の iPhone", 1179, 2556, true));
    ASSERT_EQ(display->status(), Status::live);
    EXPECT_EQ(display->targetDisplay(), kMainDisplay);
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"exit phone control", "icon"})) << "no placer, no cursor watch";
}

TEST_F(ExtendedDisplayTest, ASecondStartTearsTheFirstDownBeforeMakingItsDisplay)
{
    auto phone = remembered();
    const DisplayId first = *display->targetDisplay();
    // The number of held assertions cannot tell one that was kept from one released and taken
    // again. The running count can: the restart must add exactly one.
    const int assertions = sim.powerManagement->assertionsTaken();
    phone->sendHello(helloFrom("Aki の iPhone", 1284, 2778));
    // Runs only what is due now. The pauses of the new start have not passed, so the checks see
    // the moment between the two sessions.
    main.runUntilIdle();
    // Ended at once: the old display and capture are gone before the new display is made.
    EXPECT_EQ(display->status(), Status::live) << "a restart keeps the earlier status while it runs";
    EXPECT_FALSE(display->targetDisplay());
    EXPECT_EQ(sim.screenCapture->deliverFrame(first), 0);
    settle();
    ASSERT_EQ(virtualDisplays().size(), 1u);
    EXPECT_NE(virtualDisplays()[0], first);
    EXPECT_EQ(sim.powerManagement->heldAssertions().size(), 1u);
    EXPECT_EQ(sim.powerManagement->assertionsTaken(), assertions + 1);
}

TEST_F(ExtendedDisplayTest, AMirrorWithoutAMainDisplayIsUnavailable)
{
    // Leaves nothing to mirror. The phone hears the same status, 2, as for a refused capture.
    sim.windowServer->removeDisplay(kMainDisplay);
    auto phone = remembered(helloFrom("Aki の iPhone", 1179, 2556, true));
    EXPECT_EQ(display->status(), Status::unavailable);
    EXPECT_EQ(payloads(*phone, WireType::status), (std::vector<Bytes>{{2}}));
}

// --- settings exchange ---

TEST_F(ExtendedDisplayTest, ADisplaySizeFromThePhoneIsSentBackAndRestartsTheSession)
{
    auto phone = remembered();
    const DisplayId first = *display->targetDisplay();
    // The reply is looked up at this index. The restart may send more after it, so the size is
    // only required to have grown.
    const std::size_t sent = settingsSent(*phone).size();
    phone->sendSettings(patch([](RemoteSettings& s) { s.displaySize = "large"; }));
    settle();
    EXPECT_EQ(settings.displaySize(), DisplaySize::large);
    auto all = settingsSent(*phone);
    ASSERT_GT(all.size(), sent);
    // The reply carries the three shared settings together, although the phone changed only one of
    // them.
    EXPECT_EQ(all[sent], (patch([](RemoteSettings& s) {
                  s.videoQuality = "auto";
                  s.displaySize = "large";
                  s.notebookFit = false;
              })));
    EXPECT_EQ(display->status(), Status::live);
    EXPECT_NE(display->targetDisplay(), first);
    // The phone sent no second hello, so the restart has to use the name from the first one.
    EXPECT_EQ(sim.windowServer->virtualDisplayRequests().back().name, "Aki の iPhone");
}

TEST_F(ExtendedDisplayTest, WindowsOnThePhonesDisplayComeBackWhenTheSamePhonesSessionRestarts)
{
    constexpr ProcessId kOwnPid = 100;
    constexpr ProcessId kEditor = 200;
    // Marks one application as this program itself, so the test covers its own windows as well as
    // those of another application.
    sim.desktop->setOwnProcessId(kOwnPid);
    sim.desktop->addApplication({kOwnPid, ActivationPolicy::regular});
    sim.desktop->addApplication({kEditor, ActivationPolicy::regular});
    auto phone = remembered();
    // Both optionals are dereferenced, so this may be called only while a session has a display.
    auto shown = [&] { return *sim.windowServer->bounds(*display->targetDisplay()); };
    // Turns a place within a display into desktop coordinates. The virtual displays may lie at
    // different origins, so places are compared relative to their display.
    auto on = [](const Rect& d, double x, double y, double w, double h) { return Rect{d.x + x, d.y + y, w, h}; };
    const Rect first = shown();
    // This program's settings window and an editor's window on the phone's display, another on
    // the main display.
    const WindowElement settingsWindow = sim.desktop->openWindow(kOwnPid, {on(first, 20, 40, 500, 300)});
    const WindowElement editor = sim.desktop->openWindow(kEditor, {on(first, 60, 1250, 400, 200)});
    const WindowElement onMain = sim.desktop->openWindow(kEditor, {Rect{100, 100, 300, 200}});

    // "Fit to a notebook" touched on the phone's display restarts its session in the same shape.
    phone->sendSettings(patch([](RemoteSettings& s) { s.notebookFit = true; }));
    // Stops before the new display is made: the old one is gone and its windows have been moved to
    // the main display, which is the state the restart has to undo.
    main.runUntilIdle();
    ASSERT_FALSE(display->targetDisplay());
    const Rect mainDisplay = *sim.windowServer->bounds(kMainDisplay);
    ASSERT_TRUE(mainDisplay.contains(sim.desktop->frame(settingsWindow)->center())) << "carried off for a moment";
    settle();
    ASSERT_EQ(display->status(), Status::live);
    const Rect second = shown();
    // What is kept is the distance from the display's corner and the size, so the window is
    // expected at 20, 40 on the new display wherever that lies.
    EXPECT_EQ(sim.desktop->frame(settingsWindow), on(second, 20, 40, 500, 300));
    EXPECT_EQ(sim.desktop->frame(editor), on(second, 60, 1250, 400, 200));
    EXPECT_EQ(sim.desktop->frame(onMain), (Rect{100, 100, 300, 200}));

    // A lower display: they come back as far as they fit.
    phone->sendSettings(patch([](RemoteSettings& s) { s.displaySize = "large"; }));
    settle();
    const Rect third = shown();
    // The display has to be lower than 1250 + 200 = 1450, or the editor would still fit at its old
    // place and the next check would not test the shift.
    ASSERT_LT(third.height, 1250 + 200);
    EXPECT_EQ(sim.desktop->frame(settingsWindow), on(third, 20, 40, 500, 300));
    // The editor moves up just until its lower edge meets the display's, keeping its size. The
    // settings window ends at 40 + 300 = 340 and still fits, so it stays where it was.
    EXPECT_EQ(sim.desktop->frame(editor), on(third, 60, third.height - 200, 400, 200));

    // The phone leaving ends its sessions: when it comes back, its windows stay on the main display.
    phone->close();
    settle();
    phone = remembered();
    ASSERT_EQ(display->status(), Status::live);
    EXPECT_TRUE(mainDisplay.contains(sim.desktop->frame(settingsWindow)->center()));
    EXPECT_TRUE(mainDisplay.contains(sim.desktop->frame(editor)->center()));
}

TEST_F(ExtendedDisplayTest, SettingsFromThePhoneWhileOffAreTakenWithoutAStart)
{
    auto phone = remembered();
    display->usePhoneControl();
    settle();
    const std::size_t sent = settingsSent(*phone).size();

    // While off: the shared setting is taken and sent back, the phone's own merged, no start.
    phone->sendSettings(patch([](RemoteSettings& s) {
        s.notebookFit = true;
        s.padStyle = "mouse";
        s.macID = "forged";
    }));
    settle();
    EXPECT_TRUE(settings.notebookFit());
    // Of the three fields sent, only padStyle is kept as the phone's own: notebookFit went into
    // the shared settings, and the macID from the phone is dropped.
    EXPECT_EQ(display->phoneSettings(), (patch([](RemoteSettings& s) { s.padStyle = "mouse"; })));
    auto all = settingsSent(*phone);
    // No session starts while the mode is off, so the shared settings sent back are the only new
    // message and the count can be exact.
    ASSERT_EQ(all.size(), sent + 1);
    EXPECT_EQ(all.back().notebookFit, true);
    EXPECT_EQ(display->status(), Status::off);
    EXPECT_TRUE(virtualDisplays().empty());
}

TEST_F(ExtendedDisplayTest, TheAddressesSentAreTheFirstSixUnderThisComputersId)
{
    addresses = {"100.64.0.1", "100.64.0.2", "100.64.0.3", "10.8.0.1", "10.8.0.2",
                 "fd00::1",    "fd00::2",    "fd00::3",    "fd00::4"};
    auto phone = remembered();
    auto all = settingsSent(*phone);
    ASSERT_EQ(all.size(), 2u);
    // The first six are taken in the order given, without sorting or choosing by kind: here all
    // five IPv4 addresses and the first of the four IPv6 ones.
    EXPECT_EQ(all[1].macAddresses, (std::vector<std::string>(addresses.begin(), addresses.begin() + 6)));
    EXPECT_EQ(all[1].macID, server->mac().id);
}

TEST_F(ExtendedDisplayTest, ChangesOfThePhonesOwnSettingsGoOnlyToAConnectedPhone)
{
    // Without a phone the change is dropped altogether: it is neither remembered as the phone's
    // settings nor sent when one connects.
    display->sendPhone(patch([](RemoteSettings& s) { s.avoidCorners = true; }));
    EXPECT_FALSE(display->phoneSettings());

    settings.setVideoQuality(VideoQuality::high);
    auto phone = remembered();
    EXPECT_EQ(settingsSent(*phone).size(), 2u) << "a quality changed without a phone is not sent later";

    int told = 0;
    display->addObserver([&](ExtendedDisplay::Property property) {
        if (property == ExtendedDisplay::Property::phoneSettings) ++told;
    });
    display->sendPhone(patch([](RemoteSettings& s) { s.avoidCorners = true; }));
    display->sendPhone(patch([](RemoteSettings& s) { s.avoidCorners = true; }));
    settle();
    EXPECT_EQ(told, 2) << "observers are told of every assignment, also an unchanged one";
    EXPECT_EQ(display->phoneSettings(), (patch([](RemoteSettings& s) { s.avoidCorners = true; })));
    auto all = settingsSent(*phone);
    // Two messages came with the connection and one with each sendPhone, so the repeat was sent
    // although it changed nothing. The last one carries only the phone's field and none of the
    // shared settings.
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[3], (patch([](RemoteSettings& s) { s.avoidCorners = true; })));

    // A quality change re-sends the settings, without a restart.
    const DisplayId shown = *display->targetDisplay();
    // The quality has been high since the start of the test, so it is the assignment and not a new
    // value that sends the settings again, as the fifth message.
    settings.setVideoQuality(VideoQuality::high);
    settle();
    EXPECT_EQ(settingsSent(*phone).size(), 5u);
    // The same identifier shows that the display was kept; the restarts after a changed display
    // size or shape bring a new one.
    EXPECT_EQ(display->targetDisplay(), shown);
}

}  // namespace
}  // namespace quarn
