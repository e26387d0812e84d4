#include "app/AnswerKeyGate.hpp"

#include "base/ManualQueue.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace quarn {
namespace {

constexpr double kJustShort = AnswerKeyGate::kFocusedSeconds - 0.01;

class AnswerKeyGateTest : public ::testing::Test {
protected:
    ManualQueue clock;
    AnswerKeyGate gate{clock};
};

TEST_F(AnswerKeyGateTest, AKeyAnswersOnlyOnceTheQuestionHasBeenFocusedForTheWholeWait)
{
    // Shown but never focused: keys typed elsewhere can only reach it by the focus moving.
    clock.advance(5);
    EXPECT_FALSE(gate.keyMayAnswer());

    gate.focusChanged(true);
    EXPECT_FALSE(gate.keyMayAnswer());
    clock.advance(kJustShort);
    EXPECT_FALSE(gate.keyMayAnswer());
    // A repeated focus report while focused does not start the wait again.
    gate.focusChanged(true);
    clock.advance(0.02);
    EXPECT_TRUE(gate.keyMayAnswer());
}

TEST_F(AnswerKeyGateTest, LosingTheFocusOrAskingSomethingElseStartsTheWaitAgain)
{
    struct Case {
        const char* name;
        std::function<void(AnswerKeyGate&)> change;
    };
    const Case cases[] = {
        {"focus lost and taken again",
         [](AnswerKeyGate& gate) {
             gate.focusChanged(false);
             gate.focusChanged(true);
         }},
        {"another phone asks in the same question", [](AnswerKeyGate& gate) { gate.questionChanged(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AnswerKeyGate gate(clock);
        gate.focusChanged(true);
        clock.advance(AnswerKeyGate::kFocusedSeconds);
        ASSERT_TRUE(gate.keyMayAnswer());
        c.change(gate);
        EXPECT_FALSE(gate.keyMayAnswer());
        clock.advance(kJustShort);
        EXPECT_FALSE(gate.keyMayAnswer());
        clock.advance(0.02);
        EXPECT_TRUE(gate.keyMayAnswer());
    }

    // A new question while unfocused starts nothing: the wait begins with the focus.
    AnswerKeyGate unfocused(clock);
    unfocused.questionChanged();
    clock.advance(5);
    EXPECT_FALSE(unfocused.keyMayAnswer());
}

// A click answers at once, except for a moment after the question on screen changed to another
// phone: a click aimed at the phone the user checked must not admit the one swapped in.
TEST_F(AnswerKeyGateTest, AClickWaitsOnlyAfterTheQuestionOnScreenWasReplaced)
{
    EXPECT_TRUE(gate.clickMayAnswer());
    gate.questionChanged();
    EXPECT_TRUE(gate.clickMayAnswer());
    gate.questionReplaced();
    EXPECT_FALSE(gate.clickMayAnswer());
    clock.advance(kJustShort);
    EXPECT_FALSE(gate.clickMayAnswer());
    clock.advance(0.02);
    EXPECT_TRUE(gate.clickMayAnswer());
}

}  // namespace
}  // namespace quarn
