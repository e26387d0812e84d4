/*
 * Drives real Qt dialogs and checks both what they display and which answers reach the caller's
 * callback. Two tests build a dialog directly and inspect its widgets; the others ask through
 * QtAlerts, find the open dialog among the application's windows, and then accept, reject, click,
 * type or withdraw. Answers are collected in a vector, so a missing or a second answer fails a
 * test just as a wrong one does. Waiting is done by advancing a ManualQueue, not by sleeping.
 */
#include "app/QtAlerts.hpp"

#include "ReviewScreenshot.hpp"
#include "base/ManualQueue.hpp"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFontInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace quarn {
namespace {

// Asking returns at most an id, so the tests find the dialog by searching the top-level windows.
// The first visible one wins, so a test must not leave another dialog open; null means that none
// is showing.
QDialog* visibleDialog()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible()) return dialog;
    }
    return nullptr;
}

// The space in the code matters: the label is looked up by this exact text, while its accessible
// name is expected without the space.
const Alerts::Admission kAki{"Allow “Aki の iPhone” to connect as a display?", "Compare the code.", "123 456", "Allow",
                             "Cancel"};

TEST(QtAlerts, AdmissionShowsTheCodeLargeInMonospacedDigits)
{
    // Declared before the dialog built on it, so it is destroyed after it.
    ManualQueue clock;
    auto dialog = std::make_unique<AdmissionDialog>(clock);
    dialog->setAdmission(kAki);
    QLabel* code = nullptr;
    for (QLabel* label : dialog->findChildren<QLabel*>()) {
        if (label->text() == "123 456") code = label;
    }
    // An assertion, because the next lines dereference the pointer.
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(code->font().pointSize(), AdmissionDialog::kCodePointSize);
    // QFontInfo describes the font Qt really matched; the QFont itself only holds what was
    // requested.
    EXPECT_TRUE(QFontInfo(code->font()).fixedPitch());
    EXPECT_GE(code->width(), AdmissionDialog::kCodeMinimumWidth);
    EXPECT_EQ(code->accessibleName(), "123456");

    // The window is titled with the application's name; the question stands in the dialog once.
    EXPECT_EQ(dialog->windowTitle(), "KALVENO Quarn");
    auto buttons = dialog->findChild<QDialogButtonBox*>()->buttons();
    ASSERT_EQ(buttons.size(), 2);
    // Index 0 is the confirming button and 1 the cancelling one; the click cases further down rely
    // on this order too.
    auto* confirm = qobject_cast<QPushButton*>(buttons.at(0));
    EXPECT_EQ(confirm->text(), "Allow");
    EXPECT_TRUE(confirm->isDefault());

    // The dialog is never shown, so it is sized to its contents here before being grabbed.
    dialog->adjustSize();
    EXPECT_TRUE(saveForReview(dialog->grab().toImage(), "admission-alert.png"));
}

TEST(QtAlerts, AnswerIsTheButtonChosenAndComesOnce)
{
    ManualQueue clock;
    QtAlerts alerts(clock);
    // Both rounds use the same QtAlerts, so the second also shows that a finished question does
    // not block the next.
    for (bool confirm : {true, false}) {
        std::vector<bool> answers;
        alerts.ask({"Unpair the dongle?", "It forgets every phone.", "Unpair", "Cancel"},
                   [&](bool answer) { answers.push_back(answer); });
        QDialog* shown = visibleDialog();
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->windowModality(), Qt::ApplicationModal);
        confirm ? shown->accept() : shown->reject();
        // Compared right after the dialog closes, without running the event loop: the answer has
        // to arrive during accept or reject, exactly once.
        EXPECT_EQ(answers, std::vector<bool>{confirm});
    }
}

TEST(QtAlerts, ANoticeHasOneButton)
{
    std::unique_ptr<QDialog> dialog(
        QtAlerts::questionDialog({"Phone control cannot start", "XTEST is missing.", "OK", ""}));
    EXPECT_EQ(dialog->windowTitle(), "KALVENO Quarn");
    auto buttons = dialog->findChild<QDialogButtonBox*>()->buttons();
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons.at(0)->text(), "OK");
    dialog->adjustSize();
    EXPECT_TRUE(saveForReview(dialog->grab().toImage(), "notice-alert.png"));
}

TEST(QtAlerts, AWithdrawnAdmissionClosesWithoutAnAnswer)
{
    ManualQueue clock;
    QtAlerts alerts(clock);
    std::vector<bool> answers;
    const Alerts::AlertId withdrawn =
        alerts.askToAdmit({"Allow “Gone”?", "Compare the code.", "123 456", "Allow", "Cancel"},
                          [&](bool answer) { answers.push_back(answer); });
    // A QPointer turns null when its dialog is deleted, so the check below holds whether
    // withdrawing hides the dialog or destroys it.
    QPointer<QDialog> shown = visibleDialog();
    ASSERT_FALSE(shown.isNull());
    alerts.withdraw(withdrawn);
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(shown.isNull() || !shown->isVisible());
    EXPECT_EQ(visibleDialog(), nullptr);
    EXPECT_TRUE(answers.empty());

    // One that was answered is not touched by a late withdrawal.
    const Alerts::AlertId answered =
        alerts.askToAdmit({"Allow “Here”?", "Compare the code.", "654 321", "Allow", "Cancel"},
                          [&](bool answer) { answers.push_back(answer); });
    ASSERT_NE(visibleDialog(), nullptr);
    visibleDialog()->accept();
    // The id now names a finished question. The vector was still empty before this one was
    // accepted, so a single true proves that neither withdrawal produced an answer.
    alerts.withdraw(answered);
    EXPECT_EQ(answers, std::vector<bool>{true});
}

// The question is made once: each phone is asked about in the same dialog, its texts set anew.
TEST(QtAlerts, EveryPhoneIsAskedAboutInTheSameDialog)
{
    ManualQueue clock;
    QtAlerts alerts(clock);
    std::vector<bool> answers;
    const Alerts::AlertId gone = alerts.askToAdmit(kAki, [&](bool answer) { answers.push_back(answer); });
    QPointer<QDialog> first = visibleDialog();
    ASSERT_FALSE(first.isNull());
    alerts.withdraw(gone);
    alerts.askToAdmit({"Allow “Ren”?", "Compare the code.", "654 321", "Allow", "Cancel"},
                      [&](bool answer) { answers.push_back(answer); });
    QCoreApplication::sendPostedEvents();
    // Had the first dialog been destroyed, the QPointer would be null; together with the next
    // check this proves reuse, not just a similar dialog.
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(visibleDialog(), first.data());
    QStringList texts;
    for (QLabel* label : first->findChildren<QLabel*>()) texts << label->text();
    EXPECT_TRUE(texts.contains("Allow “Ren”?")) << texts.join("|").toStdString();
    EXPECT_TRUE(texts.contains("654 321")) << texts.join("|").toStdString();
    EXPECT_FALSE(texts.contains("123 456"));
    // Swapped in under the pointer, it takes no click for a moment.
    QPushButton* allow = qobject_cast<QPushButton*>(first->findChild<QDialogButtonBox*>()->buttons().at(0));
    ASSERT_NE(allow, nullptr);
    // The clock has not advanced since the texts were swapped, so this click falls within the
    // pause. On a freshly opened question a click counts at once, as the case table in the next
    // test expects.
    QTest::mouseClick(allow, Qt::LeftButton);
    EXPECT_TRUE(answers.empty());
    // A withdrawal that comes late names the earlier question: the open one stays.
    alerts.withdraw(gone);
    EXPECT_EQ(visibleDialog(), first.data());
    EXPECT_TRUE(answers.empty());
    // Asked again while open, it refuses the phone it asked about first.
    alerts.askToAdmit(kAki, [&](bool answer) { answers.push_back(answer); });
    // Ren's question was open and unanswered, so asking about Aki gives Ren's callback false.
    // Accepting then answers Aki with true, which makes {false, true}.
    EXPECT_EQ(answers, std::vector<bool>{false});
    first->accept();
    EXPECT_EQ(answers, (std::vector<bool>{false, true}));
}

// Keys typed for another window must never admit a phone: Return, Enter and Space answer only
// once the question has been focused for a moment, never as a key's repeat; a click answers at
// once.
TEST(QtAlerts, AdmissionKeysAnswerOnlyOnceTheQuestionHasBeenFocusedAMoment)
{
    struct Case {
        const char* name;
        bool waited;  // the question has been focused for the whole wait
        std::function<void(QDialog& dialog)> act;
        // Empty means that the keys or click left the question unanswered.
        std::vector<bool> answers;
    };
    // Sends the release as well as the press because a Qt button clicks on Space only when the key
    // comes up. Without a focused child the dialog itself receives the events.
    auto press = [](Qt::Key key, bool repeated = false) {
        return [key, repeated](QDialog& dialog) {
            QWidget* target = dialog.focusWidget() ? dialog.focusWidget() : &dialog;
            QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, QString(), repeated);
            QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, QString(), repeated);
            QApplication::sendEvent(target, &down);
            QApplication::sendEvent(target, &up);
        };
    };
    auto click = [](int index) {
        return [index](QDialog& dialog) {
            QTest::mouseClick(dialog.findChild<QDialogButtonBox*>()->buttons().at(index), Qt::LeftButton);
        };
    };
    // In the repeat case the wait is already over, so only the repeat flag can account for the
    // silence. Escape needs no wait: refusing is allowed at once.
    const Case cases[] = {
        {"Return at once", false, press(Qt::Key_Return), {}},
        {"Enter at once", false, press(Qt::Key_Enter), {}},
        {"Space at once", false, press(Qt::Key_Space), {}},
        {"Return after the wait", true, press(Qt::Key_Return), {true}},
        {"Space after the wait", true, press(Qt::Key_Space), {true}},
        {"a repeat of a held Return after the wait", true, press(Qt::Key_Return, true), {}},
        {"Escape at once", false, press(Qt::Key_Escape), {false}},
        {"a click on Allow at once", false, click(0), {true}},
        {"a click on Cancel at once", false, click(1), {false}},
    };
    ManualQueue clock;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QtAlerts alerts(clock);
        std::vector<bool> answers;
        const Alerts::AlertId id = alerts.askToAdmit(kAki, [&](bool answer) { answers.push_back(answer); });
        QDialog* dialog = visibleDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->testAttribute(Qt::WA_ShowWithoutActivating));
        // The dialog opens without taking the focus, so the test activates it and waits until the
        // window is active before any focused time is counted.
        dialog->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
        // The extra hundredth of a second puts the clock past the limit, not right on it.
        if (c.waited) clock.advance(AnswerKeyGate::kFocusedSeconds + 0.01);
        c.act(*dialog);
        EXPECT_EQ(answers, c.answers);
        // Closes a question the case left unanswered; otherwise the next search could find this
        // dialog.
        alerts.withdraw(id);
        // Deferred deletions are named explicitly because a plain sendPostedEvents call may leave
        // them for the event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

}  // namespace
}  // namespace quarn
