#include "display/ExtendedDisplay.hpp"

#include "support/ConnectionLogRecorder.hpp"
#include "support/ExtendedDisplayFixture.hpp"
#include "support/PostedMice.hpp"
#include "transport/wire/Wire.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace quarn {
namespace {

using testing::PhoneApp;
using Phase = TouchEvent::Phase;
using testing::leftMouse;

constexpr ProcessId kApp = 300;

// A live session on the phone's own display, and the phone's touches on it.
class ExtendedDisplayTouchTest : public testing::ExtendedDisplayFixture {
protected:
    ExtendedDisplayTouchTest()
    {
        sim.eventPoster->setCursor({100, 100});
        sim.eventPoster->setDoubleClickInterval(0.5);
        display = makeCoordinator();
        ExtendedDisplay::Notices notices;
        notices.iconStateChanged = [this] { ++iconRedraws; };
        display->setNotices(notices);
        phone = remembered(helloFrom("Aki"), {.keepVideo = false, .identity = std::nullopt});
    }

    Rect shown() const
    {
        for (const auto& d : sim.windowServer->activeDisplays()) {
            if (d.id == display->targetDisplay()) return d.bounds;
        }
        return {};
    }
    // Where a touch lands, from the floats the phone sends.
    Point at(double x, double y) const
    {
        Rect b = shown();
        return {b.x + b.width * static_cast<float>(x), b.y + b.height * static_cast<float>(y)};
    }
    void touch(Phase phase, double x, double y)
    {
        phone->sendTouch({phase, static_cast<float>(x), static_cast<float>(y), 0, 0});
        main.runUntilIdle();
    }
    std::vector<MouseEvent> mice() const { return sim.eventPoster->logged<MouseEvent>(); }
    void expectMice(const std::vector<MouseEvent>& expected) const { testing::expectMice(mice(), expected); }

    std::shared_ptr<PhoneApp> phone;
    int iconRedraws = 0;
};

TEST_F(ExtendedDisplayTouchTest, KeysPointerAndSwipesGoToTheRemoteInputAndAreReleasedAtTheEnd)
{
    phone->sendKey({59, true});
    phone->sendKey({8, true});
    phone->sendGesture(SwipeGesture::left);
    main.runUntilIdle();
    auto keys = sim.eventPoster->logged<KeyboardEvent>();
    ASSERT_EQ(keys.size(), 4u);
    EXPECT_EQ(keys[2], (KeyboardEvent{124, true, false, false, 0xA40000}));
    EXPECT_EQ(sim.eventPoster->log()[2].tap, EventTapLocation::hid);

    sim.eventPoster->clearLog();
    phone->close();
    main.runUntilIdle();
    EXPECT_FALSE(display->targetDisplay());
    EXPECT_EQ(sim.eventPoster->logged<KeyboardEvent>(),
              (std::vector<KeyboardEvent>{{8, false, false, false, 0x40000}, {59, false, true, false, 0}}));
}

// However the session ends, what the phone held is let go: the drag's button, a key, a
// modifier, Caps Lock and Num Lock as they were.
TEST_F(ExtendedDisplayTouchTest, EveryWayASessionEndsLiftsTheDragAndReleasesWhatThePhoneHeld)
{
    struct Way {
        const char* name;
        std::function<void()> end;
    };
    const Way ways[] = {
        {"the phone leaves", [&] { phone->close(); }},
        {"the phone floods its input",
         [&] {
             Bytes burst;
             for (std::size_t i = 0; i <= PhoneInputQueue::kCapacity; ++i) {
                 Bytes frame = Wire::frame(WireType::key, KeyEvent{9, i % 2 == 0}.encode());
                 burst.insert(burst.end(), frame.begin(), frame.end());
             }
             phone->sendRecord(burst);
         }},
        {"phone control is chosen", [&] { display->usePhoneControl(); }},
        // Signals and the menu's quit end the program through this.
        {"the program ends", [&] { display->endSession(); }},
        {"the session starts again", [&] { phone->sendHello(helloFrom("Aki", 1000, 2000)); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        if (!phone || phone->ended())
            phone = remembered(helloFrom("Aki"), {.keepVideo = false, .identity = std::nullopt});
        if (!display->targetDisplay()) {
            display->useExtended(false);
            phone->sendHello(helloFrom("Aki"));
            main.runUntilIdle();
            settle();
        }
        ASSERT_TRUE(display->targetDisplay());
        touch(Phase::down, 0.2, 0.2);
        touch(Phase::move, 0.4, 0.5);
        phone->sendKey({57, true});  // Caps Lock, tapped three times
        phone->sendKey({57, false});
        phone->sendKey({57, true});
        phone->sendKey({57, false});
        phone->sendKey({71, true});  // Num Lock
        phone->sendKey({71, false});
        phone->sendKey({57, true});
        phone->sendKey({56, true});  // shift
        phone->sendKey({8, true});
        main.runUntilIdle();
        ASSERT_FALSE(sim.eventPoster->locked().empty());
        sim.eventPoster->clearLog();

        way.end();
        main.runUntilIdle();
        auto released = mice();
        ASSERT_FALSE(released.empty());
        EXPECT_EQ(released.back().type, MouseEventType::leftMouseUp);
        EXPECT_EQ(std::count_if(released.begin(), released.end(),
                                [](const MouseEvent& m) { return m.type == MouseEventType::leftMouseUp; }),
                  1);
        auto keys = sim.eventPoster->logged<KeyboardEvent>();
        for (std::uint16_t key : {57, 56, 8}) {
            EXPECT_TRUE(std::any_of(keys.begin(), keys.end(), [&](const auto& k) {
                return k.keyCode == key && !k.down;
            })) << key;
        }
        EXPECT_TRUE(sim.eventPoster->locked().empty());
        sim.eventPoster->clearLog();
        // Nothing more to let go at the next end.
        display->endSession();
        EXPECT_TRUE(mice().empty());
    }
}

// A phone whose app froze sends nothing while its connection stays: what it holds is let go
// after 10 s of silence, as at the end of a session, and the session stays.
TEST_F(ExtendedDisplayTouchTest, APhoneSilentForTenSecondsLetsGoOfWhatItHolds)
{
    struct Hold {
        const char* name;
        std::function<void()> hold;
        std::function<void()> expectReleased;
    };
    auto releasedButton = [&] {
        auto posted = mice();
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted[0].type, MouseEventType::leftMouseUp);
    };
    auto releasedKey = [&](std::uint16_t keyCode) {
        return [this, keyCode] {
            auto keys = sim.eventPoster->logged<KeyboardEvent>();
            ASSERT_EQ(keys.size(), 1u);
            EXPECT_EQ(keys[0].keyCode, keyCode);
            EXPECT_FALSE(keys[0].down);
        };
    };
    const Hold holds[] = {
        {"a touch's drag",
         [&] {
             touch(Phase::down, 0.2, 0.2);
             touch(Phase::move, 0.4, 0.5);
         },
         releasedButton},
        {"the trackpad's button",
         [&] {
             phone->sendPointer({PointerEvent::Kind::down, 0, 0});
         },
         releasedButton},
        {"a key",
         [&] {
             phone->sendKey({8, true});
         },
         releasedKey(8)},
        {"a modifier",
         [&] {
             phone->sendKey({56, true});
         },
         releasedKey(56)},
    };
    for (const Hold& h : holds) {
        SCOPED_TRACE(h.name);
        phone->sendKey({57, true});  // Caps Lock, tapped: held by nothing, put back with the rest
        phone->sendKey({57, false});
        h.hold();
        main.runUntilIdle();
        ASSERT_FALSE(sim.eventPoster->locked().empty());
        sim.eventPoster->clearLog();

        main.advance(HeldInputWatch::kSilenceReleaseSeconds - 0.1);
        EXPECT_TRUE(sim.eventPoster->log().empty());
        main.advance(0.1);
        h.expectReleased();
        EXPECT_TRUE(sim.eventPoster->locked().empty());
        EXPECT_TRUE(display->targetDisplay());
        EXPECT_FALSE(phone->ended());

        sim.eventPoster->clearLog();
        main.advance(60.0);
        display->endSession();  // nothing is left to let go
        EXPECT_TRUE(sim.eventPoster->log().empty());
        display->useExtended(false);
        phone->sendHello(helloFrom("Aki"));
        main.runUntilIdle();
        settle();
        ASSERT_TRUE(display->targetDisplay());
    }
}

// Every message of the phone starts the silence again, but for video acknowledgements: those come
// from its video whatever its input does. With nothing held the silence posts nothing.
TEST_F(ExtendedDisplayTouchTest, MessagesButAcksStartTheSilenceAgainAndNothingHeldPostsNothing)
{
    touch(Phase::down, 0.2, 0.2);
    main.advance(6.0);
    phone->requestSnapshot();
    main.runUntilIdle();
    main.advance(6.0);
    phone->sendAck();
    main.runUntilIdle();
    sim.eventPoster->clearLog();
    main.advance(HeldInputWatch::kSilenceReleaseSeconds - 6.0 - 0.1);
    EXPECT_TRUE(mice().empty());
    main.advance(0.1);
    ASSERT_EQ(mice().size(), 1u);
    EXPECT_EQ(mice()[0].type, MouseEventType::leftMouseUp);

    touch(Phase::up, 0.3, 0.3);  // the finger lifts later: nothing is held any more
    phone->sendKey({8, true});
    phone->sendKey({8, false});
    main.runUntilIdle();
    sim.eventPoster->clearLog();
    main.advance(60.0);
    EXPECT_TRUE(sim.eventPoster->log().empty());
}

TEST_F(ExtendedDisplayTouchTest, MovesArrivingFasterThanTheyArePostedFoldIntoTheLatestAndNothingElseIsLost)
{
    // One record carrying a whole drag and a key stroke: the server raises them all before the
    // main thread gets to the first.
    Bytes burst;
    auto add = [&burst](WireType type, const Bytes& payload) {
        Bytes frame = Wire::frame(type, payload);
        burst.insert(burst.end(), frame.begin(), frame.end());
    };
    add(WireType::touch, TouchEvent{Phase::down, 0.1f, 0.1f, 0, 0}.encode());
    for (int i = 1; i <= 50; ++i) add(WireType::touch, TouchEvent{Phase::move, 0.1f + 0.01f * i, 0.2f, 0, 0}.encode());
    add(WireType::touch, TouchEvent{Phase::up, 0.6f, 0.2f, 0, 0}.encode());
    add(WireType::pointer, PointerEvent{PointerEvent::Kind::move, 3, 4}.encode());
    add(WireType::pointer, PointerEvent{PointerEvent::Kind::move, 5, -2}.encode());
    add(WireType::key, KeyEvent{8, true}.encode());
    add(WireType::key, KeyEvent{8, false}.encode());
    phone->sendRecord(burst);
    main.runUntilIdle();

    auto posted = mice();
    ASSERT_EQ(posted.size(), 4u);
    expectMice({leftMouse(MouseEventType::leftMouseDown, at(0.1, 0.1), 1),
                leftMouse(MouseEventType::leftMouseDragged, at(0.6, 0.2), 1),
                leftMouse(MouseEventType::leftMouseUp, at(0.6, 0.2), 1),
                // The trackpad's two moves travel their whole distance in one.
                leftMouse(MouseEventType::mouseMoved, {at(0.6, 0.2).x + 8, at(0.6, 0.2).y + 2}, 1)});
    EXPECT_EQ(sim.eventPoster->logged<KeyboardEvent>(),
              (std::vector<KeyboardEvent>{{8, true, false, false, 0}, {8, false, false, false, 0}}));
}

TEST_F(ExtendedDisplayTouchTest, APhoneSendingMoreThanTheDesktopTakesInIsClosed)
{
    log.take();
    Bytes burst;
    for (std::size_t i = 0; i <= PhoneInputQueue::kCapacity; ++i) {
        Bytes frame = Wire::frame(WireType::key, KeyEvent{8, i % 2 == 0}.encode());
        burst.insert(burst.end(), frame.begin(), frame.end());
    }
    phone->sendRecord(burst);
    main.runUntilIdle();

    auto lines = log.take();
    EXPECT_TRUE(phone->ended());
    EXPECT_FALSE(display->hasClient());
    EXPECT_FALSE(display->targetDisplay());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "#1 入力が多すぎるので閉じました"), lines.end());
    // What was taken in was posted, and nothing is left held.
    auto keys = sim.eventPoster->logged<KeyboardEvent>();
    EXPECT_EQ(keys.size(), PhoneInputQueue::kCapacity);
    EXPECT_FALSE(keys.back().down);
}

TEST_F(ExtendedDisplayTouchTest, TheCursorWatchTellsWhenTheCursorIsOnThePhoneDisplay)
{
    int before = iconRedraws;
    main.advance(0.12);
    EXPECT_FALSE(display->cursorOnPhone());
    // The watch ticks every 0.12 s: within one period it has seen the cursor arrive.
    sim.eventPoster->setCursor(at(0.5, 0.5));
    EXPECT_FALSE(display->cursorOnPhone());
    main.advance(0.12);
    EXPECT_TRUE(display->cursorOnPhone());
    EXPECT_EQ(iconRedraws, before + 1);
    main.advance(1);
    EXPECT_EQ(iconRedraws, before + 1);
    sim.eventPoster->setCursor({100, 100});
    main.advance(0.12);
    EXPECT_FALSE(display->cursorOnPhone());
    EXPECT_EQ(iconRedraws, before + 2);
}

TEST_F(ExtendedDisplayTouchTest, SnapshotsAreAnsweredOnlyWithAFrameOfALiveSession)
{
    auto snapshots = [&] { return payloads(*phone, WireType::snapshot); };
    phone->requestSnapshot();
    main.runUntilIdle();
    EXPECT_TRUE(snapshots().empty());

    main.advance(0.1);
    sim.screenCapture->deliverFrame(*display->targetDisplay());
    main.runUntilIdle();
    phone->requestSnapshot();
    main.runUntilIdle();
    ASSERT_EQ(snapshots().size(), 1u);
    ASSERT_GE(snapshots()[0].size(), 2u);
    EXPECT_EQ(snapshots()[0][0], 0xFF);  // a JPEG's start-of-image marker
    EXPECT_EQ(snapshots()[0][1], 0xD8);

    // Thousands of requests at once get one picture.
    for (int i = 0; i < 5000; ++i) phone->requestSnapshot();
    main.runUntilIdle();
    EXPECT_EQ(snapshots().size(), 2u);

    display->usePhoneControl();
    main.runUntilIdle();
    phone->requestSnapshot();
    main.runUntilIdle();
    EXPECT_EQ(snapshots().size(), 2u);
}

TEST_F(ExtendedDisplayTouchTest, ThePlacerBringsNewWindowsOverWhileTheSessionLasts)
{
    sim.desktop->addApplication({kApp, ActivationPolicy::regular});
    // The placer watches the applications running when the session started.
    phone->sendHello(helloFrom("Aki"));
    main.runUntilIdle();
    settle();
    sim.eventPoster->setCursor(at(0.5, 0.5));
    WindowElement window = sim.desktop->openWindow(kApp, {.frame = {100, 100, 200, 100}});
    main.runUntilIdle();
    Point centre = sim.desktop->frame(window)->center();
    EXPECT_TRUE(shown().contains(centre));

    phone->close();
    main.runUntilIdle();
    EXPECT_EQ(sim.desktop->observerCount(kApp), 0u);
}

}  // namespace
}  // namespace quarn
