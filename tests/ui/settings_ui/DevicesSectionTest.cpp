/*
 * Checks the list of paired phones: how its rows are named, dated and ordered, and how one is
 * removed. The settings hold the list; a test writes it there, pumps, and reads the section's
 * rows. Removal goes the other way: a click on a row opens an alert, and only its destructive
 * button takes the phone out of the settings. Until then the section remembers which phone is
 * being asked about.
 */
#include "settings_ui/DevicesSection.hpp"

#include "SettingsViewFixture.hpp"
#include "settings_ui/CaptionText.hpp"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <cstdlib>
#include <optional>

namespace quarn {
namespace {

// 2001-01-11 12:00 UTC.
const Date kEleventh{10 * 86400 + 43200};

// The key is 32 equal bytes, so phones given different key bytes stay distinct even when their
// names are equal or empty. Model and date are the same for all of them.
PairedPhone phoneNamed(const std::string& name, std::uint8_t keyByte)
{
    return PairedPhone{Bytes(32, keyByte), name, "iPhone16,1", kEleventh};
}

class DevicesSectionTest : public testing::SettingsViewFixture {
protected:
    DevicesSection& section() { return view->devicesSection(); }

    // Finds the button by its role, so the tests don't depend on the language of its text. The
    // alert must be open; nullptr when it has no button of that role.
    QPushButton* alertButton(QMessageBox::ButtonRole role)
    {
        for (QAbstractButton* button : section().alert()->buttons()) {
            if (section().alert()->buttonRole(button) == role) return static_cast<QPushButton*>(button);
        }
        return nullptr;
    }
};

TEST_F(DevicesSectionTest, RowsInListOrderWithDividersBetween)
{
    settings.setPairedPhones({phoneNamed("Aki の iPhone", 1)});
    makeView();
    EXPECT_EQ(section().rows().size(), 1u);
    EXPECT_TRUE(section().dividers().empty());
    EXPECT_EQ(section().rows()[0].lastUsed->text(), "Last used January 11, 2001");

    // A name that shows nothing is listed by the phone's model, or as an unnamed phone.
    settings.setPairedPhones({phoneNamed("A", 1), phoneNamed("", 2), phoneNamed("C", 3),
                              PairedPhone{Bytes(32, 4), "\u200d\u202e\u200d", "", kEleventh}});
    pump();
    ASSERT_EQ(section().rows().size(), 4u);
    EXPECT_EQ(section().dividers().size(), 3u);
    EXPECT_EQ(section().rows()[1].name->text().toStdString(), "iPhone16,1");
    EXPECT_EQ(section().rows()[3].name->text().toStdString(), L10n::text("phone.unnamed"));
}

TEST_F(DevicesSectionTest, LongDateFollowsTheLocaleOfTheTextsLanguage)
{
    // 2026-12-17 12:00 UTC.
    const Date day{9481 * 86400.0 + 43200};
    struct Case {
        const char* lcAll;
        const char* lang;
        const char* expected;
    } cases[] = {
        {"ja_JP.UTF-8", nullptr, "2026年12月17日"},
        {"en_US.UTF-8", nullptr, "December 17, 2026"},
        {"en_GB.UTF-8", nullptr, "17 December 2026"},
        // Texts in English for a language without a table: so is the date.
        {"de_DE.UTF-8", nullptr, "December 17, 2026"},
        {"C", nullptr, "December 17, 2026"},
        {nullptr, "ja_JP.UTF-8", "2026年12月17日"},
        {nullptr, nullptr, "December 17, 2026"},
    };
    // The values are copied into strings, because a pointer from getenv may no longer hold once
    // setenv has changed the variable. An unset variable is kept as nullopt, so that it is unset
    // again at the end rather than left empty.
    std::vector<std::pair<const char*, std::optional<std::string>>> saved;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    ::unsetenv("LC_MESSAGES");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.lcAll ? c.lcAll : "-") + " " + (c.lang ? c.lang : "-"));
        c.lcAll ? ::setenv("LC_ALL", c.lcAll, 1) : ::unsetenv("LC_ALL");
        c.lang ? ::setenv("LANG", c.lang, 1) : ::unsetenv("LANG");
        EXPECT_EQ(DevicesSection::longDate(day).toStdString(), c.expected);
    }
    for (const auto& [name, value] : saved) value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
}

TEST_F(DevicesSectionTest, RevokeAsksFirstAndOnlyTheDestructiveButtonRemoves)
{
    PairedPhone kept = phoneNamed("", 1);
    settings.setPairedPhones({kept});
    makeView();

    section().rows()[0].revoke->click();
    ASSERT_NE(section().alert(), nullptr);
    // A phone without a name is asked about by its model.
    EXPECT_EQ(section().alert()->text().toStdString(), L10n::format("devices.revoke.title %@", {"iPhone16,1"}));
    alertButton(QMessageBox::RejectRole)->click();
    // Refusing must clear both the remembered phone and the alert, or the next click could not
    // start a fresh question.
    EXPECT_FALSE(section().revoking());
    EXPECT_EQ(section().alert(), nullptr);
    EXPECT_EQ(settings.pairedPhones().size(), 1u);

    section().rows()[0].revoke->click();
    section().alert()->reject();  // dismissed without a button
    EXPECT_FALSE(section().revoking());
    EXPECT_EQ(settings.pairedPhones().size(), 1u);

    section().rows()[0].revoke->click();
    EXPECT_EQ(section().revoking(), kept);
    alertButton(QMessageBox::DestructiveRole)->click();
    pump();
    EXPECT_TRUE(settings.pairedPhones().empty());
    EXPECT_FALSE(section().revoking());
    // With the last phone gone the whole section hides, not just its row.
    EXPECT_TRUE(section().isHidden());
}

// A remembered phone that connects again renews its last use (and comes first): a click on
// "Forget" that is under way meanwhile must not be lost, so the rows stay and follow the list.
TEST_F(DevicesSectionTest, RenewedListKeepsTheRowsAndAClickUnderWay)
{
    PairedPhone first = phoneNamed("A", 1), second = phoneNamed("B", 2);
    settings.setPairedPhones({first, second});
    makeView();
    view->show();
    pump();
    QPushButton* revokeB = section().rows()[1].revoke;
    QWidget* rowB = section().rows()[1].row;

    // Only the press is sent here. The release has to reach the same button after the list has
    // changed, or Qt makes no click of the two.
    QTest::mousePress(revokeB, Qt::LeftButton);
    // B connects again: it comes first with a new date.
    PairedPhone renewed = second;
    renewed.lastUsed = Date{kEleventh.secondsSinceReferenceDate + 86400};
    renewed.name = "B renamed";
    settings.setPairedPhones({renewed, first});
    pump();
    // Rows are matched to phones by key: the name and date of B have changed and it has moved from
    // second to first, yet its widgets are the same ones.
    ASSERT_EQ(section().rows()[0].row, rowB);
    EXPECT_EQ(section().rows()[0].revoke, revokeB);
    EXPECT_EQ(section().rows()[0].name->text(), "B renamed");
    EXPECT_EQ(section().rows()[0].lastUsed->text(), "Last used January 12, 2001");
    EXPECT_EQ(section().dividers().size(), 1u);
    QTest::mouseRelease(revokeB, Qt::LeftButton);

    ASSERT_NE(section().alert(), nullptr);
    // The question concerns the entry as it is now, with its new name and date, not the one that
    // was listed when the button was pressed.
    EXPECT_EQ(section().revoking(), renewed);
    EXPECT_EQ(section().alert()->windowTitle(), "KALVENO Quarn");
    alertButton(QMessageBox::DestructiveRole)->click();
    pump();
    ASSERT_EQ(settings.pairedPhones().size(), 1u);
    // What remains is A, although B stood in its place when the press began: the removal follows
    // the phone, not the position.
    EXPECT_EQ(settings.pairedPhones()[0].key, first.key);
}

}  // namespace
}  // namespace quarn
