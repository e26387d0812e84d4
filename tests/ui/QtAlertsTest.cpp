#include "app/QtAlerts.hpp"

#include "ReviewScreenshot.hpp"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFontInfo>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

namespace quarn {
namespace {

QDialog* visibleDialog()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible()) return dialog;
    }
    return nullptr;
}

TEST(QtAlerts, AdmissionShowsTheCodeLargeInMonospacedDigits)
{
    std::unique_ptr<QDialog> dialog(QtAlerts::admissionDialog(
        {"Allow “Aki の iPhone” to connect as a display?", "Compare the code.", "123 456", "Allow", "Cancel"}));
    QLabel* code = nullptr;
    for (QLabel* label : dialog->findChildren<QLabel*>()) {
        if (label->text() == "123 456") code = label;
    }
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(code->font().pointSize(), QtAlerts::kCodePointSize);
    EXPECT_TRUE(QFontInfo(code->font()).fixedPitch());
    EXPECT_GE(code->width(), QtAlerts::kCodeMinimumWidth);
    EXPECT_EQ(code->accessibleName(), "123456");

    // The window is titled with the application's name; the question stands in the dialog once.
    EXPECT_EQ(dialog->windowTitle(), "KALVENO Quarn");
    auto buttons = dialog->findChild<QDialogButtonBox*>()->buttons();
    ASSERT_EQ(buttons.size(), 2);
    auto* confirm = qobject_cast<QPushButton*>(buttons.at(0));
    EXPECT_EQ(confirm->text(), "Allow");
    EXPECT_TRUE(confirm->isDefault());

    dialog->adjustSize();
    EXPECT_TRUE(saveForReview(dialog->grab().toImage(), "admission-alert.png"));
}

TEST(QtAlerts, AnswerIsTheButtonChosenAndComesOnce)
{
    QtAlerts alerts;
    for (bool confirm : {true, false}) {
        std::vector<bool> answers;
        alerts.ask({"Unpair the dongle?", "It forgets every phone.", "Unpair", "Cancel"},
                   [&](bool answer) { answers.push_back(answer); });
        QDialog* shown = visibleDialog();
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->windowModality(), Qt::ApplicationModal);
        confirm ? shown->accept() : shown->reject();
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
    QtAlerts alerts;
    std::vector<bool> answers;
    const Alerts::AlertId withdrawn =
        alerts.askToAdmit({"Allow “Gone”?", "Compare the code.", "123 456", "Allow", "Cancel"},
                          [&](bool answer) { answers.push_back(answer); });
    QPointer<QDialog> shown = visibleDialog();
    ASSERT_FALSE(shown.isNull());
    alerts.withdraw(withdrawn);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(shown.isNull() || !shown->isVisible());
    EXPECT_EQ(visibleDialog(), nullptr);
    EXPECT_TRUE(answers.empty());

    // One that was answered is not touched by a late withdrawal.
    const Alerts::AlertId answered =
        alerts.askToAdmit({"Allow “Here”?", "Compare the code.", "654 321", "Allow", "Cancel"},
                          [&](bool answer) { answers.push_back(answer); });
    ASSERT_NE(visibleDialog(), nullptr);
    visibleDialog()->accept();
    alerts.withdraw(answered);
    EXPECT_EQ(answers, std::vector<bool>{true});
}

}  // namespace
}  // namespace quarn
