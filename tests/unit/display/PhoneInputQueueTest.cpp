/*
 * Checks the queue that carries a phone's input events from the thread that adds them to the one
 * that takes them. Table cases add a list of events, take everything at once and compare short
 * text forms, showing which neighbouring moves merge and which events stay as they are. Further
 * tests cover when an add asks for a take to be scheduled, adding and taking on two threads, and
 * what happens at full capacity.
 */
#include "display/PhoneInputQueue.hpp"

#include "base/ThreadQueue.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarn {
namespace {

using Phase = TouchEvent::Phase;
using Kind = PointerEvent::Kind;
using Event = PhoneInputQueue::Event;

// A short name of an event, to compare sequences at a glance.
std::string describe(const Event& event)
{
    // Phase, kind and swipe print as their enum numbers and floats lose their fraction, so the
    // cases use whole values; a touch shows x alone. `KeyEvent{8, true}` gives "key8v", its
    // release "key8^".
    if (auto* t = std::get_if<TouchEvent>(&event)) {
        return "touch" + std::to_string(int(t->phase)) + "@" + std::to_string(int(t->x));
    }
    if (auto* p = std::get_if<PointerEvent>(&event)) {
        return "pointer" + std::to_string(int(p->kind)) + "+" + std::to_string(int(p->dx)) + "," +
               std::to_string(int(p->dy));
    }
    if (auto* k = std::get_if<KeyEvent>(&event)) return "key" + std::to_string(k->keyCode) + (k->down ? "v" : "^");
    // `std::get` throws if the variant holds anything else, so a further event type would need its
    // own branch above.
    return "swipe" + std::to_string(int(std::get<SwipeGesture>(event)));
}

struct FoldCase {
    const char* name;
    std::vector<Event> added;
    std::vector<std::string> taken;
};

class PhoneInputQueueFolding : public ::testing::TestWithParam<FoldCase> {};

TEST_P(PhoneInputQueueFolding, TakesWhatWaitsInOrderWithMovesFolded)
{
    PhoneInputQueue queue;
    for (const Event& event : GetParam().added) queue.add(event);
    std::vector<std::string> taken;
    for (const Event& event : queue.takeAll()) taken.push_back(describe(event));
    EXPECT_EQ(taken, GetParam().taken);
    EXPECT_TRUE(queue.takeAll().empty());
}

// A move merges only with a move of the same kind directly before it. Touch positions are
// absolute, so the latest replaces the others: 2, 3, 4 leaves 4. Pointer moves are distances, so
// they add up: (1, 2) and (3, -5) leave (4, -3).
INSTANTIATE_TEST_SUITE_P(
    Cases, PhoneInputQueueFolding,
    ::testing::Values(FoldCase{"touch moves keep the latest position",
                               {TouchEvent{Phase::down, 1}, TouchEvent{Phase::move, 2}, TouchEvent{Phase::move, 3},
                                TouchEvent{Phase::move, 4}, TouchEvent{Phase::up, 4}},
                               {"touch0@1", "touch1@4", "touch2@4"}},
                      FoldCase{
                          "trackpad moves add up",
                          {PointerEvent{Kind::move, 1, 2}, PointerEvent{Kind::move, 3, -5}, PointerEvent{Kind::click}},
                          {"pointer0+4,-3", "pointer4+0,0"}},
                      FoldCase{"a move after something else starts anew",
                               {TouchEvent{Phase::move, 1}, KeyEvent{8, true}, TouchEvent{Phase::move, 2},
                                TouchEvent{Phase::move, 3}},
                               {"touch1@1", "key8v", "touch1@3"}},
                      FoldCase{"touch and trackpad moves do not mix",
                               {TouchEvent{Phase::move, 1}, PointerEvent{Kind::move, 1, 1}, TouchEvent{Phase::move, 2}},
                               {"touch1@1", "pointer0+1,1", "touch1@2"}},
                      FoldCase{"scrolls, keys and swipes are never folded",
                               {TouchEvent{Phase::scroll, 1, 0, 0, 5}, TouchEvent{Phase::scroll, 1, 0, 0, 5},
                                KeyEvent{8, true}, KeyEvent{8, true}, SwipeGesture::left, SwipeGesture::left},
                               {"touch3@1", "touch3@1", "key8v", "key8v", "swipe2", "swipe2"}}),
    [](const auto& info) {
        // googletest wants parameter names that are unique and made of letters, digits and
        // underscores, so case names must still differ once their spaces and commas are replaced.
        std::string name = info.param.name;
        for (char& c : name) {
            // The cast is needed because `std::isalnum` is undefined for a negative `char`.
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        }
        return name;
    });

TEST(PhoneInputQueue, OneTakeIsScheduledUntilEverythingIsTaken)
{
    PhoneInputQueue queue;
    EXPECT_EQ(queue.add(KeyEvent{8, true}), PhoneInputQueue::Added::scheduleTake);
    EXPECT_EQ(queue.add(KeyEvent{8, false}), PhoneInputQueue::Added::waiting);
    EXPECT_EQ(queue.takeAll().size(), 2u);
    // The take emptied the queue, so this add must ask for a new one; otherwise its event would be
    // left waiting.
    EXPECT_EQ(queue.add(KeyEvent{8, true}), PhoneInputQueue::Added::scheduleTake);
}

// The display server's queue adds while the main thread takes, each take in a job that the add
// which found the queue empty scheduled: every event arrives once, in order, and no scheduled
// take finds nothing.
TEST(PhoneInputQueue, AddsOnOneThreadReachTakesOnAnotherInOrder)
{
    constexpr int kEvents = 3000;
    PhoneInputQueue queue;
    std::vector<int> taken;
    int emptyTakes = 0;
    {
        // Declared after the queue and the results, so the references its jobs capture stay valid
        // for as long as it exists.
        ThreadQueue main("main");
        for (int i = 0; i < kEvents; ++i) {
            // The key code carries the event's number, which fits in 16 bits since 3000 is below
            // 65,536.
            if (queue.add(KeyEvent{static_cast<std::uint16_t>(i), true}) != PhoneInputQueue::Added::scheduleTake) {
                continue;
            }
            main.async([&] {
                auto batch = queue.takeAll();
                if (batch.empty()) ++emptyTakes;
                for (const Event& event : batch) taken.push_back(std::get<KeyEvent>(event).keyCode);
            });
        }
        main.drain();
    }
    EXPECT_EQ(emptyTakes, 0);
    ASSERT_EQ(taken.size(), std::size_t(kEvents));
    for (int i = 0; i < kEvents; ++i) ASSERT_EQ(taken[std::size_t(i)], i);
}

TEST(PhoneInputQueue, RefusesPastItsCapacityButStillFoldsMoves)
{
    PhoneInputQueue queue;
    // Fills all places but one. The first move takes the last place, the second folds into it and
    // needs none, and the key finds no room; the take then returns `kCapacity` events, ending in
    // the move at 2.
    for (std::size_t i = 0; i + 1 < PhoneInputQueue::kCapacity; ++i) queue.add(KeyEvent{8, i % 2 == 0});
    EXPECT_NE(queue.add(TouchEvent{Phase::move, 1}), PhoneInputQueue::Added::full);
    EXPECT_NE(queue.add(TouchEvent{Phase::move, 2}), PhoneInputQueue::Added::full);
    EXPECT_EQ(queue.add(KeyEvent{8, true}), PhoneInputQueue::Added::full);
    auto taken = queue.takeAll();
    ASSERT_EQ(taken.size(), PhoneInputQueue::kCapacity);
    EXPECT_EQ(describe(taken.back()), "touch1@2");
}

}  // namespace
}  // namespace quarn
