#include "display/AdmissionQueue.hpp"

#include "platform/sim/SimAlerts.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace quarn {
namespace {

// The queue over simulated alerts; each alert shows its phone's connection number as the code,
// and the handlers write what they were told as "answered 1 yes", "pushed out 2", "gave up 3".
class AdmissionQueueTest : public ::testing::Test {
protected:
    AdmissionQueue::Question question(int generation) { return {DisplayHello{}, true, generation, {}}; }
    std::vector<std::string> codesShown() const
    {
        std::vector<std::string> codes;
        for (const auto& shown : alerts->shown()) codes.push_back(shown.code);
        return codes;
    }
    std::shared_ptr<sim::SimAlerts> alerts = std::make_shared<sim::SimAlerts>();
    std::vector<std::string> told;
    AdmissionQueue queue{
        alerts,
        {.open =
             [this](const AdmissionQueue::Question& q, std::function<void(bool)> answer) {
                 return alerts->askToAdmit({"", "", std::to_string(q.generation), "", ""}, std::move(answer));
             },
         .answered =
             [this](const AdmissionQueue::Question& q, bool consented) {
                 told.push_back("answered " + std::to_string(q.generation) + (consented ? " yes" : " no"));
             },
         .pushedOut =
             [this](const AdmissionQueue::Question& q) {
                 told.push_back("pushed out " + std::to_string(q.generation));
             },
         .gaveUp =
             [this](const AdmissionQueue::Question& q) { told.push_back("gave up " + std::to_string(q.generation)); }}};
};

TEST_F(AdmissionQueueTest, OneAlertAtATimeWithAFewWaitingAndTheLongestWaitingPushedOut)
{
    for (int generation = 1; generation <= 2 + static_cast<int>(AdmissionQueue::kMaxWaiting); ++generation) {
        queue.ask(question(generation));
    }
    // 1 is asked about, 2 to 5 wait, 6 pushes 2 out.
    EXPECT_EQ(codesShown(), (std::vector<std::string>{"1"}));
    EXPECT_EQ(told, (std::vector<std::string>{"pushed out 2"}));

    ASSERT_TRUE(alerts->answer(false));
    ASSERT_TRUE(alerts->answer(true));
    EXPECT_EQ(codesShown(), (std::vector<std::string>{"1", "3", "4"}));
    EXPECT_EQ(told, (std::vector<std::string>{"pushed out 2", "answered 1 no", "answered 3 yes"}));
}

TEST_F(AdmissionQueueTest, APhoneThatGoesHasItsAlertWithdrawnOrLeavesTheLine)
{
    for (int generation = 1; generation <= 3; ++generation) queue.ask(question(generation));
    queue.gone(2);  // waiting: leaves the line quietly
    queue.gone(1);  // asked about: the alert goes and 3 is asked about
    EXPECT_EQ(alerts->withdrawn().size(), 1u);
    EXPECT_EQ(alerts->withdrawn().at(0).code, "1");
    EXPECT_EQ(codesShown(), (std::vector<std::string>{"1", "3"}));
    EXPECT_EQ(told, (std::vector<std::string>{"gave up 1"}));
    queue.gone(7);  // unknown: nothing happens
    ASSERT_TRUE(alerts->answer(true));
    EXPECT_EQ(told, (std::vector<std::string>{"gave up 1", "answered 3 yes"}));
    EXPECT_FALSE(alerts->answer(true));
}

TEST_F(AdmissionQueueTest, AnAlertAnsweredBeforeItOpensLetsTheNextPhoneBeAsked)
{
    alerts->answerAtOnce = false;
    queue.ask(question(1));
    queue.ask(question(2));
    EXPECT_EQ(codesShown(), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(told, (std::vector<std::string>{"answered 1 no", "answered 2 no"}));
    // Nothing is open, so nothing is withdrawn for a phone already answered.
    queue.gone(2);
    EXPECT_TRUE(alerts->withdrawn().empty());
}

}  // namespace
}  // namespace quarn
