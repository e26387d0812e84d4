/*
 * Checks how elements of the settings window fade. An element that appears is in the layout at
 * once and gains opacity through a graphics effect; one that disappears is hidden at once and
 * leaves a FadeGhost, a picture of it that fades in its place. Each test makes a change through a
 * control or from outside, pumps so that the view follows, and then steps the animation clock to
 * read opacities part of the way and at the end. Pumping does not move that clock, so the values
 * are exact to a small tolerance.
 */
#include "AnimationClock.hpp"
#include "SettingsViewFixture.hpp"
#include "settings_ui/Animation.hpp"
#include "settings_ui/CaptionText.hpp"
#include "settings_ui/DevicesSection.hpp"
#include "settings_ui/FadeGhost.hpp"
#include "settings_ui/HotkeyRecorder.hpp"
#include "settings_ui/ModeCard.hpp"
#include "settings_ui/SegmentedTabs.hpp"
#include "settings_ui/SmallSwitch.hpp"
#include "settings_ui/SwitchRow.hpp"
#include "settings_ui/SwitchingSection.hpp"

#include <QBoxLayout>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace quarn {
namespace {

// Elements with an opacity transition, in animation time: they fade in and out with a change
// the window animates, and come and go at once with any other change.
class FadeTest : public testing::SettingsViewFixture {
protected:
    // `progress` is the share of the fade that has passed: 0.125 s into a fade of 0.25 s is 0.5.
    // An element fading in has this opacity, its ghost 1 minus it.
    static double easeOut(double progress) { return Animation::easeOut(1).curve.valueForProgress(progress); }

    // The opacity an element is drawn with: its fade-in's, else fully there.
    static double opacityOf(QWidget& widget)
    {
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget.graphicsEffect());
        return effect ? effect->opacity() : 1;
    }

    // Searches all levels below the widget, so asking the whole view also finds ghosts inside its
    // sections.
    static QList<FadeGhost*> ghostsIn(QWidget& widget) { return widget.findChildren<FadeGhost*>(); }

    SettingsView& shownView()
    {
        makeView().show();
        pump();
        return *view;
    }

    // The date plays no part in the fades; the key byte is what tells the phones apart.
    PairedPhone phone(const std::string& name, std::uint8_t keyByte)
    {
        return PairedPhone{Bytes(32, keyByte), name, "iPhone16,1", Date{0}};
    }

    // Takes the way a person would, through the row's button and the alert, because a removal
    // written straight to the settings would not be animated.
    void confirmRevoke(size_t row)
    {
        DevicesSection& section = view->devicesSection();
        section.rows().at(row).revoke->click();
        for (QAbstractButton* button : section.alert()->buttons()) {
            if (section.alert()->buttonRole(button) == QMessageBox::DestructiveRole) button->click();
        }
        pump();
    }

    // Installed before a test body builds its view, so every fade started there runs on this
    // clock.
    testing::AnimationClock clock;
};

TEST_F(FadeTest, AnAnimatedRemovalLeavesAFadingPictureAndTheElementGoesAtOnce)
{
    settings.setPairedPhones({phone("Aki の iPhone", 1)});
    SettingsView& v = shownView();
    QWidget& section = v.devicesSection();
    confirmRevoke(0);

    EXPECT_TRUE(section.isHidden());
    EXPECT_EQ(v.presentElements().size(), 5u);
    FadeGhost* ghost = FadeGhost::of(section, &v);
    ASSERT_NE(ghost, nullptr);
    EXPECT_EQ(ghost->geometry().height(), section.height());
    // Half of the 0.25 s fade. The further 0.2 s below passes its end, after which the ghost must
    // be gone.
    clock.step(0.125);
    ASSERT_EQ(FadeGhost::of(section, &v), ghost);
    EXPECT_NEAR(ghost->opacity(), 1 - easeOut(0.5), 0.02);
    clock.step(0.2);
    EXPECT_TRUE(ghostsIn(v).empty());
    EXPECT_TRUE(section.isHidden());
}

TEST_F(FadeTest, AChangeMadeElsewhereAddsAndRemovesAtOnce)
{
    SettingsView& v = shownView();
    settings.setPairedPhones({phone("A", 1)});
    pump();
    EXPECT_FALSE(v.devicesSection().isHidden());
    // Read before the clock has moved: a fade-in would still stand at 0 here.
    EXPECT_EQ(opacityOf(v.devicesSection()), 1);
    settings.setPairedPhones({});
    pump();
    EXPECT_TRUE(v.devicesSection().isHidden());
    EXPECT_TRUE(ghostsIn(v).empty());
}

TEST_F(FadeTest, FlippingBackMidFadeCarriesOnFromTheOpacityReachedAndEndsWithTheLastChoice)
{
    // Both directions are needed, since the opacity reached moves from a ghost to the block's
    // effect when it starts on, and from the effect to a ghost when it starts off.
    for (bool startOn : {true, false}) {
        SCOPED_TRACE(startOn ? "on, off, on" : "off, on, off");
        settings.setEdgeSwitch(startOn);
        SettingsView& v = shownView();
        SwitchingSection& section = v.switchingSection();
        QWidget& block = section.edgeBlock();

        section.edgeSwitch().control().click();
        pump();
        EXPECT_EQ(block.isHidden(), startOn);
        EXPECT_EQ(section.arrangement() == nullptr, startOn);  // what fades out is a picture
        // 0.1 s of 0.25 s is a progress of 0.4.
        clock.step(0.1);
        double reached = startOn ? FadeGhost::of(block, block.parentWidget())->opacity() : opacityOf(block);
        EXPECT_NEAR(reached, startOn ? 1 - easeOut(0.4) : easeOut(0.4), 0.02);

        section.edgeSwitch().control().click();
        pump();
        EXPECT_EQ(block.isHidden(), !startOn);
        // The block is back, so its ghost must have gone at once, or both would be drawn over each
        // other. The arrangement has been built anew and must not believe that a drag is under
        // way.
        if (startOn) {
            EXPECT_EQ(FadeGhost::of(block, block.parentWidget()), nullptr);
            EXPECT_NEAR(opacityOf(block), reached, 0.02);
            ASSERT_NE(section.arrangement(), nullptr);
            EXPECT_FALSE(section.arrangement()->isDragging());
        } else {
            ASSERT_NE(FadeGhost::of(block, block.parentWidget()), nullptr);
            EXPECT_NEAR(FadeGhost::of(block, block.parentWidget())->opacity(), reached, 0.02);
        }

        clock.step(0.5);
        EXPECT_EQ(block.isHidden(), !startOn);
        // Holds for the hidden block too: no half-faded effect may stay behind for the next time
        // it is shown.
        EXPECT_EQ(opacityOf(block), 1);
        EXPECT_TRUE(ghostsIn(v).empty());
        EXPECT_EQ(settings.edgeSwitch(), startOn);
    }
}

TEST_F(FadeTest, ARevokedRowFadesBelowTheRowAboveItWhileTheOthersStay)
{
    settings.setPairedPhones({phone("A", 1), phone("B", 2), phone("C", 3)});
    SettingsView& v = shownView();
    confirmRevoke(1);

    DevicesSection& section = v.devicesSection();
    ASSERT_EQ(section.rows().size(), 2u);
    auto ghosts = ghostsIn(section);
    ASSERT_EQ(ghosts.size(), 1u);
    // The ghost takes the slot right after A in the column, where B was, so C does not move up
    // over it while it fades.
    QBoxLayout* column = static_cast<QBoxLayout*>(section.rows()[0].row->parentWidget()->layout());
    EXPECT_EQ(column->indexOf(ghosts[0]), column->indexOf(section.rows()[0].row) + 1);
    clock.step(0.3);
    EXPECT_TRUE(ghostsIn(v).empty());
    EXPECT_FALSE(section.isHidden());
}

TEST_F(FadeTest, TheStatusNoteFadesWithASwitchFromTheCardOnly)
{
    ModeCard& card = shownView().modeCard();
    card.mode().choose(1);
    pump();
    EXPECT_FALSE(card.note().isHidden());
    // Shown but still fully transparent, as the clock has not moved since the switch.
    EXPECT_EQ(opacityOf(card.note()), 0);
    clock.step(0.3);
    EXPECT_EQ(opacityOf(card.note()), 1);

    card.mode().choose(0);
    pump();
    EXPECT_TRUE(card.note().isHidden());
    EXPECT_NE(FadeGhost::of(card.note(), card.note().parentWidget()), nullptr);
    clock.step(0.3);

    // The status menu switches: no fade.
    display->useExtended(false);
    pump();
    EXPECT_FALSE(card.note().isHidden());
    EXPECT_EQ(opacityOf(card.note()), 1);
    display->usePhoneControl();
    pump();
    EXPECT_TRUE(card.note().isHidden());
    EXPECT_TRUE(ghostsIn(*view).empty());
}

TEST_F(FadeTest, TheShortcutLabelCrossFadesWhenTheButtonChangesIt)
{
    SwitchingSection& section = shownView().switchingSection();
    QLabel& label = section.shortcutLabel();
    QString shortcut = label.text();
    section.shortcutButton().click();
    EXPECT_EQ(label.text().toStdString(), L10n::text("settings.shortcut.prompt"));
    FadeGhost* old = FadeGhost::of(label, label.parentWidget());
    ASSERT_NE(old, nullptr);
    // Only the corner is compared, since the two texts may differ in size.
    EXPECT_EQ(old->geometry().topLeft(), label.geometry().topLeft());
    // This fade takes 0.2 s, so 0.1 s is half of it, and the opacities of the old and the new text
    // add up to 1.
    clock.step(0.1);
    EXPECT_NEAR(old->opacity(), 1 - easeOut(0.5), 0.02);
    EXPECT_NEAR(opacityOf(label), easeOut(0.5), 0.02);
    clock.step(0.2);
    EXPECT_TRUE(ghostsIn(*view).empty());
    EXPECT_EQ(opacityOf(label), 1);

    // Escape ends recording from the keyboard, outside the button's animation: at once.
    view->recorder().keyDown(HotkeyRecorder::kEscapeKeyCode, 0);
    EXPECT_EQ(label.text(), shortcut);
    EXPECT_TRUE(ghostsIn(*view).empty());
    EXPECT_EQ(opacityOf(label), 1);
}

}  // namespace
}  // namespace quarn
