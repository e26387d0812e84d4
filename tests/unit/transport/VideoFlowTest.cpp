/*
 * Runs scripted event sequences through VideoFlow and checks two answers after each step: what
 * becomes of a frame, and whether the stream counts as behind. A table supplies the steps, tell
 * turns each into calls on the flow, and the loop compares the results. Steps within a case build
 * on one another, so their order matters, while each case starts with a new flow. A second test
 * drives the byte limit directly.
 */
#include "transport/VideoFlow.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace quarn {
namespace {

using Frame = VideoFlow::Frame;

// One event the display server tells the rule, as the server does: a frame that goes is handed
// over at once, one byte each.
enum class Event { message, written, frame, keyFrame, ack };

struct Step {
    Event event;
    bool behindAfter;
    std::optional<Frame> frame = std::nullopt;  // what becomes of a frame or key frame
};

struct Case {
    const char* what;
    std::vector<Step> steps;
};

// Gives a verdict for frames only; other events return nullopt, which matches the default in Step.
// A dropped frame is not handed over, so it adds nothing to what is in flight.
std::optional<Frame> tell(VideoFlow& flow, Event event)
{
    switch (event) {
    case Event::message: EXPECT_TRUE(flow.handOver(1)); return std::nullopt;
    case Event::written: flow.written(1); return std::nullopt;
    case Event::ack: flow.acked(); return std::nullopt;
    case Event::frame:
    case Event::keyFrame: break;
    }
    const Frame frame = flow.video(event == Event::keyFrame);
    if (frame == Frame::send) {
        EXPECT_TRUE(flow.handOver(1));
    }
    return frame;
}

TEST(VideoFlow, DecidesEachFrameAndWhetherTheStreamIsBehind)
{
    // The expected values come from counting. Before an ack, one message in flight is not behind
    // and two are; with four in flight, the next ordinary frame is dropped. After the first ack,
    // two unacknowledged frames are not behind and three are. Draining the queue does not end the
    // dropping: with nothing left in flight an ordinary frame is still dropped, and the key frame
    // restarts the stream.
    const Case cases[] = {
        {"before the first ack, messages in flight count, the welcome among them",
         {{Event::message, false},
          {Event::frame, true, Frame::send},
          {Event::written, false},
          {Event::written, false}}},
        {"after the first ack only unacknowledged video counts, and an ack of nothing counts nothing",
         {{Event::ack, false},
          {Event::frame, false, Frame::send},
          {Event::frame, false, Frame::send},
          {Event::frame, true, Frame::send},
          {Event::written, true},
          {Event::ack, false},
          {Event::frame, true, Frame::send}}},
        {"congestion drops until the next key frame, asking for it once",
         {{Event::message, false},
          {Event::frame, true, Frame::send},
          {Event::frame, true, Frame::send},
          {Event::frame, true, Frame::send},
          {Event::frame, true, Frame::dropAndAskForKey},
          {Event::written, true},
          {Event::written, true},
          {Event::written, false},
          {Event::written, false},
          {Event::frame, false, Frame::drop},
          {Event::keyFrame, false, Frame::send},
          {Event::frame, true, Frame::send}}},
        {"key frames go however many messages are in flight",
         {{Event::keyFrame, false, Frame::send},
          {Event::keyFrame, true, Frame::send},
          {Event::keyFrame, true, Frame::send},
          {Event::keyFrame, true, Frame::send},
          {Event::keyFrame, true, Frame::send},
          {Event::frame, true, Frame::dropAndAskForKey}}},
    };
    for (const Case& c : cases) {
        VideoFlow flow;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            // This must come before the check of behind, because behindAfter describes the state
            // the event leaves.
            EXPECT_EQ(tell(flow, step.event), step.frame) << c.what << ", step " << i;
            EXPECT_EQ(flow.behind(), step.behindAfter) << c.what << ", step " << i;
        }
    }
}

TEST(VideoFlow, APhoneMayLeaveAtMost32MiBUnread)
{
    VideoFlow flow;
    EXPECT_TRUE(flow.handOver(VideoFlow::kMaxBytesInFlight - 1));
    EXPECT_TRUE(flow.handOver(1));
    // The limit itself is allowed: kMaxBytesInFlight - 1 plus 1 fills it exactly, and one byte
    // more is refused.
    EXPECT_FALSE(flow.handOver(1));
    // The refused message was not counted: one byte written makes room for one more.
    flow.written(1);
    EXPECT_TRUE(flow.handOver(1));
    flow.written(VideoFlow::kMaxBytesInFlight);
    EXPECT_FALSE(flow.behind());
}

}  // namespace
}  // namespace quarn
