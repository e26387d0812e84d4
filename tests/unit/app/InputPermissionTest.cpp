/*
 * Checks how input access is asked for and waited for, with virtual time and a simulated desktop.
 * A test sets which kinds of access are granted, calls startTapOrAsk() and then plays the user by
 * answering the notice. With access granted the tap starts at once; without it a notice is shown,
 * and its answer begins retries that run as the queue is advanced. Grants must therefore be set
 * before the call, and the notice answered before retries are expected.
 */
#include "app/InputPermission.hpp"

#include "base/L10n.hpp"
#include "base/ManualQueue.hpp"
#include "platform/sim/SimPlatform.hpp"

#include <gmock/gmock.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace quarn {
namespace {

using ::testing::ElementsAre;

// Input access on virtual time over the simulated desktop. The tap starts whenever the desktop
// grants both kinds of access.
class InputPermissionTest : public ::testing::Test {
public:
    // Replaces an earlier permission if there is one, so a test can call it again to begin a fresh
    // run.
    InputPermission& make()
    {
        // startTap succeeds unconditionally, which leaves the simulated grants to decide the
        // outcome. phoneKind is read when the handler is called, so a test may change it after
        // make().
        permission.emplace(queue, sim.inputAccess, sim.alerts,
                           InputPermission::Handlers{.startTap = [] { return true; },
                                                     .tapStarted = [this] { ++tapStarts; },
                                                     .phoneKind = [this] { return phoneKind; }});
        return *permission;
    }

    const Alerts::Question& onlyQuestion() const
    {
        EXPECT_EQ(sim.alerts->asked().size(), 1u);
        return sim.alerts->asked().back();
    }

    ManualQueue queue;
    sim::SimPlatform sim;
    PhoneKind phoneKind = PhoneKind::iPhone;
    int tapStarts = 0;
    // Declared last so that it is destroyed first: its handlers use the counter and phone kind
    // above, and it works on the queue and the simulated desktop.
    std::optional<InputPermission> permission;
};

TEST_F(InputPermissionTest, GrantedAccessStartsTheTapWithoutNoticeOrRetries)
{
    make().startTapOrAsk();
    EXPECT_EQ(tapStarts, 1);
    EXPECT_TRUE(sim.alerts->asked().empty());
    EXPECT_FALSE(permission->retrying());
}

TEST_F(InputPermissionTest, MissingAccessTellsOnceAndRetriesEveryTwoSeconds)
{
    sim.inputAccess->controlGranted = false;
    make().startTapOrAsk();

    // The notice and both system prompts, once; the retries wait for the answer.
    EXPECT_EQ(onlyQuestion().title, L10n::text("perm.title"));
    // Only control is withheld here, yet both system prompts are expected: the request does not
    // pick out the missing kind.
    EXPECT_EQ(sim.inputAccess->listenRequests(), 1);
    EXPECT_EQ(sim.inputAccess->controlPrompts(), 1);
    EXPECT_TRUE(permission->noticeShown());
    EXPECT_FALSE(permission->retrying());
    // X11 has no privacy settings: the notice only tells, with one button.
    EXPECT_EQ(onlyQuestion().confirm, L10n::text("common.ok"));
    EXPECT_EQ(onlyQuestion().cancel, "");

    sim.alerts->answer(true);
    EXPECT_TRUE(sim.inputAccess->openedSettings().empty());
    EXPECT_TRUE(permission->retrying());

    // Long enough for five ticks of 2 s, none of which may start the tap while control is still
    // withheld.
    queue.advance(10);
    EXPECT_EQ(tapStarts, 0);
    EXPECT_TRUE(permission->retrying());
    // Asked again in the same run, it retries without a second notice.
    permission->startTapOrAsk();
    EXPECT_EQ(sim.alerts->asked().size(), 1u);
    EXPECT_TRUE(permission->retrying());

    // Granted: the next tick, within 2 s, starts the tap and ends the retries.
    sim.inputAccess->controlGranted = true;
    // Ticks fall on even seconds after the answer. Time stands at 10 s, so this stops at 11.9 s,
    // just short of the tick at 12 s, and the next advance passes it.
    queue.advance(1.9);
    EXPECT_EQ(tapStarts, 0);
    queue.advance(0.2);
    EXPECT_EQ(tapStarts, 1);
    EXPECT_FALSE(permission->retrying());
    queue.advance(10);
    EXPECT_EQ(tapStarts, 1);
    EXPECT_EQ(sim.alerts->asked().size(), 1u);
}

TEST_F(InputPermissionTest, NoticeNamesTheMissingExtensionAndThePhone)
{
    struct Case {
        bool listen;
        bool control;
        PhoneKind phone;
        std::string body;
    };
    for (const Case& c : std::vector<Case>{{true, false, PhoneKind::iPhone, "perm.body %@"},
                                           {false, true, PhoneKind::iPhone, "perm.body %@"},
                                           {false, false, PhoneKind::fold, "perm.body.phone %@"}}) {
        // Names what is not granted: {true, false} has listening but no control, so XTEST is
        // missing. Both granted would wrongly read as XInput, so the table must not hold that
        // case.
        const char* missing = c.control ? "perm.missing.xinput" : c.listen ? "perm.missing.xtest" : "perm.missing.both";
        SCOPED_TRACE(missing);
        sim.inputAccess->listenGranted = c.listen;
        sim.inputAccess->controlGranted = c.control;
        phoneKind = c.phone;
        // A new permission for each case, because one that has already shown its notice would not
        // show it again. The simulated alerts keep earlier questions, hence back() below.
        make().startTapOrAsk();
        ASSERT_FALSE(sim.alerts->asked().empty());
        EXPECT_EQ(sim.alerts->asked().back().body, L10n::format(c.body, {L10n::text(missing)}));
        sim.alerts->answer(false);
    }
    // The texts name the extensions in both languages.
    for (const char* language : {"en_US.UTF-8", "ja_JP.UTF-8"}) {
        ::setenv("LC_ALL", language, 1);
        EXPECT_NE(L10n::format("perm.body %@", {L10n::text("perm.missing.xtest")}).find("XTEST"), std::string::npos);
        EXPECT_NE(L10n::text("perm.missing.xinput").find("XInput 2"), std::string::npos);
    }
    ::unsetenv("LC_ALL");
}

TEST_F(InputPermissionTest, WhereTheDesktopHasPrivacySettingsTheNoticeOpensThem)
{
    sim.inputAccess->privacySettings = true;
    sim.inputAccess->controlGranted = false;
    make().startTapOrAsk();
    EXPECT_EQ(onlyQuestion().confirm, L10n::text("perm.open"));
    EXPECT_EQ(onlyQuestion().cancel, L10n::text("common.later"));
    sim.alerts->answer(true);
    EXPECT_THAT(sim.inputAccess->openedSettings(), ElementsAre(InputPermission::kPrivacySettingsAnchor));
    // Opening the settings also starts the retries, so access granted there is picked up without
    // asking again.
    EXPECT_TRUE(permission->retrying());
}

}  // namespace
}  // namespace quarn
