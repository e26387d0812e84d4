/*
 * Drives a DisplaySession from a phone's hello to its outcome, over simulated services and a
 * manual queue whose time moves only when a test advances it. Each test shapes the platform, calls
 * start, moves time on, and compares the recorded outcomes with the displays, power assertions or
 * log lines left behind. The handlers append to one list that takeOutcomes empties, so a
 * comparison covers only what came since the last one.
 */
#include "display/DisplaySession.hpp"

#include "support/ConnectionLogRecorder.hpp"
#include "support/ExtendedDisplayFixture.hpp"

#include <gtest/gtest.h>

namespace quarn {
namespace {

using Failure = DisplaySession::Failure;

// The window server hands out identifiers from 1 up: the first virtual display is 2.
constexpr DisplayId kFirstVirtual = 2;

// A session over the fixture's desktop whose outcomes are recorded; a failed start that is to
// be taken down is ended at once, as the coordinator does.
class DisplaySessionTest : public testing::ExtendedDisplayFixture {
protected:
    DisplaySessionTest()
    {
        DisplaySession::Handlers handlers;
        handlers.live = [this](DisplayId id, bool mirror) {
            outcomes.push_back((mirror ? "live mirror " : "live ") + std::to_string(id));
        };
        handlers.captureFailed = [this](const std::string& reason) { outcomes.push_back("capture failed: " + reason); };
        // Looks up the session member when it runs, since the handlers are built before that
        // member is assigned. The session is ended from inside its own callback, so end() has to
        // work when called there.
        handlers.failed = [this](Failure why, bool end) {
            outcomes.push_back(why == Failure::needsPermission ? "needs permission" : "unavailable");
            if (end) session->end();
        };
        session =
            DisplaySession::make({sim.platform(), main, main, settings, makeServer(), captureQueue, log}, handlers);
    }

    void TearDown() override
    {
        // The session was made over the fixture's members, so it is released before the base class
        // takes its turn.
        session.reset();
        ExtendedDisplayFixture::TearDown();
    }

    std::vector<std::string> takeOutcomes() { return std::exchange(outcomes, {}); }

    std::shared_ptr<DisplaySession> session;
    std::vector<std::string> outcomes;
};

TEST_F(DisplaySessionTest, ADisplayFoundAtTheThirdCaptureAttemptStillGoesLive)
{
    // Taken from the capture service ahead of the start, under the identifier the virtual display
    // is going to get.
    sim.screenCapture->removeDisplay(kFirstVirtual);
    session->start(helloFrom("Aki の iPhone"));
    // Created, 0.3 s, mode chosen, 0.2 s, then the first attempt fails at once.
    main.advance(0.5);
    // The second attempt, at 0.6 s, fails too; the display is added in time for the third at 0.7
    // s.
    main.advance(0.1);
    EXPECT_TRUE(outcomes.empty());
    sim.screenCapture->addDisplay(kFirstVirtual);
    main.advance(0.1);
    EXPECT_EQ(takeOutcomes(), std::vector<std::string>{"live 2"});
    EXPECT_EQ(session->display(), kFirstVirtual);
}

TEST_F(DisplaySessionTest, ADisplayNeverFoundEndsUnavailableAfterTwentyAttempts)
{
    sim.screenCapture->removeDisplay(kFirstVirtual);
    session->start(helloFrom("Aki の iPhone"));
    // Attempt 1 falls at 0.5 s and attempt 20 at 0.5 + 19 × 0.1 = 2.4 s. Nothing is told yet: the
    // failure follows one more wait of 0.1 s, at 2.5 s.
    main.advance(0.5 + 19 * 0.1);
    EXPECT_TRUE(outcomes.empty());
    main.advance(0.1);
    EXPECT_EQ(takeOutcomes(), (std::vector<std::string>{
                                  "capture failed: the capture service never saw the phone's display", "unavailable"}));
    main.runUntilIdle();
    EXPECT_TRUE(virtualDisplays().empty());
    EXPECT_TRUE(sim.powerManagement->heldAssertions().empty());
}

// A capture the service refuses is reported with its reason; the phone hears that it lacks
// permission only where the platform has one to grant, which is then asked for.
TEST_F(DisplaySessionTest, ARefusedCaptureTellsItsReasonAndAsksPermissionOnlyWhereMissing)
{
    log.take();
    sim.screenCapture->refuseStreams("the X server refused the capture");
    session->start(helloFrom("Aki の iPhone"));
    settle();
    // The reason is told before the failure, so it is on record by the time the handler ends the
    // session.
    EXPECT_EQ(takeOutcomes(),
              (std::vector<std::string>{"capture failed: the X server refused the capture", "unavailable"}));
    EXPECT_EQ(log.take(),
              (std::vector<std::string>{"画面をキャプチャできませんでした：the X server refused the capture"}));
    EXPECT_EQ(sim.screenCapture->permissionRequests(), 0);
    EXPECT_TRUE(virtualDisplays().empty());

    sim.screenCapture->refuseStreams({});
    sim.screenCapture->setPermitted(false);
    session->start(helloFrom("Aki の iPhone"));
    settle();
    EXPECT_EQ(takeOutcomes(),
              (std::vector<std::string>{"capture failed: screen recording is not permitted", "needs permission"}));
    EXPECT_EQ(sim.screenCapture->permissionRequests(), 1);
}

TEST_F(DisplaySessionTest, AMirrorScalesTheMainDisplayDownToEvenSizes)
{
    session->start(helloFrom("Aki の iPhone", 1179, 2556, true));
    settle();
    EXPECT_EQ(takeOutcomes(), std::vector<std::string>{"live mirror 1"});
    EXPECT_EQ(session->display(), kMainDisplay);
    EXPECT_TRUE(virtualDisplays().empty());
    const auto configurations = sim.screenCapture->streamConfigurations();
    ASSERT_FALSE(configurations.empty());
    // Both sizes come out even: the phone's width of 1179 gives 1178, and a 16:10 desktop at that
    // width is 736.25 high, which gives 736.
    EXPECT_EQ(configurations.back().width, 1178);
    EXPECT_EQ(configurations.back().height, 736);
}

TEST_F(DisplaySessionTest, ANotebookMirrorMakesANotebookDisplayTheOthersMirror)
{
    settings.setNotebookFit(true);
    session->start(helloFrom("Aki の iPhone", 1179, 2556, true));
    settle();
    ASSERT_EQ(virtualDisplays().size(), 1u);
    const DisplayId notebook = virtualDisplays()[0];
    EXPECT_EQ(takeOutcomes(), std::vector<std::string>{"live mirror " + std::to_string(notebook)});
    EXPECT_EQ(sim.windowServer->virtualDisplayRequests().back().serialNumber,
              VirtualDisplayHost::kNotebookSerialNumber);
    // The main display mirrors the virtual one here, not the other way round, so the outcome says
    // mirror yet names the virtual display.
    EXPECT_EQ(sim.windowServer->mirrorsDisplay(kMainDisplay), notebook);
    EXPECT_EQ(session->display(), notebook);
}

TEST_F(DisplaySessionTest, AStartOvertakenWhileItWaitsStopsThere)
{
    session->start(helloFrom("Aki の iPhone"));
    // Falls inside the first pause of 0.3 s. When the pause runs out, the start must notice that
    // it was ended and report nothing, not even a failure.
    main.advance(0.1);
    session->end();
    settle();
    EXPECT_TRUE(outcomes.empty());
    EXPECT_TRUE(virtualDisplays().empty());
    EXPECT_TRUE(sim.powerManagement->heldAssertions().empty());
}

TEST_F(DisplaySessionTest, ASleepingDisplayIsWokenBeforeTheStart)
{
    // The display wakes at 0.25 s and is seen awake at 0.3 s; with the further 0.3 s the virtual
    // display is due at 0.6 s, between the checks at 0.55 s and 0.65 s.
    sim.powerManagement->setWakeDelay(0.25);
    sim.powerManagement->sleepDisplay();
    session->start(helloFrom("Aki の iPhone"));
    EXPECT_EQ(sim.powerManagement->activityDeclarations(), (std::vector<std::string>{"KALVENO Quarn"}));
    EXPECT_TRUE(virtualDisplays().empty());
    // Awake after 0.3 s of polling, then 0.3 s more before the display is made.
    main.advance(0.55);
    EXPECT_TRUE(virtualDisplays().empty());
    main.advance(0.1);
    EXPECT_EQ(virtualDisplays().size(), 1u);
    settle();
    EXPECT_EQ(takeOutcomes(), std::vector<std::string>{"live 2"});

    // Awake: no declaration at all.
    session->end();
    session->start(helloFrom("Aki の iPhone"));
    settle();
    // The list keeps its entries across starts, so a size of 1 is the declaration from the first
    // start.
    EXPECT_EQ(sim.powerManagement->activityDeclarations().size(), 1u);
}

// Whatever the phone claims about its screen, a start fails unavailable and leaves the displays
// as they were.
TEST_F(DisplaySessionTest, UnusableSizesFailUnavailable)
{
    // The fields are 64 bits wide to carry claims that do not fit in 32: the low 32 bits of 1 <<
    // 40 are all zero, so narrowing it would give 0.
    struct Case {
        const char* what;
        std::int64_t width, height;
        bool mirror;
    } cases[] = {
        {"nothing", 0, 0, false},
        {"negative", -1179, -2556, false},
        {"odd and tiny", 1, 1, false},
        {"absurd", 100000, 100000, false},
        {"past 32 bits", std::int64_t{1} << 40, std::int64_t{1} << 40, false},
        {"largest", INT64_MAX, INT64_MAX, false},
        {"mirror of nothing", 0, 0, true},
        {"negative mirror", -1179, 2556, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One session serves all the cases. The first pass ends a session that was never started,
        // which must add no outcome.
        session->end();
        session->start(helloFrom("Aki の iPhone", c.width, c.height, c.mirror));
        settle();
        EXPECT_EQ(takeOutcomes(), std::vector<std::string>{"unavailable"});
        EXPECT_TRUE(virtualDisplays().empty());
        EXPECT_EQ(sim.windowServer->currentMode(kMainDisplay)->width, 1440);
    }
}

}  // namespace
}  // namespace quarn
