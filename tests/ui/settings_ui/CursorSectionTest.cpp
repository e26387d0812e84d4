/*
 * Checks that the cursor controls and the settings follow each other. A test either writes a
 * setting, pumps and reads the control, or works the control and reads the setting at once. The
 * speed sliders map their travel to powers of two from 0.25 to 4.
 */
#include "settings_ui/CursorSection.hpp"

#include "SettingsViewFixture.hpp"
#include "settings_ui/PopUpMenu.hpp"
#include "settings_ui/SliderRow.hpp"
#include "settings_ui/SmallSwitch.hpp"
#include "settings_ui/SwitchRow.hpp"

#include <QSlider>

namespace quarn {
namespace {

class CursorSectionTest : public testing::SettingsViewFixture {
protected:
    CursorSection& section() { return view->cursorSection(); }
};

TEST_F(CursorSectionTest, GainsStandOnALogarithmicSlider)
{
    makeView();
    // The fraction is 0.5 + log2(gain) / 4, so 0.5 gives 0.5 - 0.25 = 0.25 and 4 gives 1. A gain
    // of 16 would lie past the end and is held at 1; zero and negative gains, which have no
    // logarithm, stand at 0.
    struct Case {
        double gain;
        double fraction;  // of the slider's travel
    } cases[] = {{1.0, 0.5}, {0.5, 0.25}, {4.0, 1.0}, {0.25, 0.0}, {16.0, 1.0}, {0.0, 0.0}, {-1.0, 0.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gain);
        settings.setMouseSpeed(c.gain);
        pump();
        QSlider& slider = section().mouseSpeed().slider();
        EXPECT_EQ(slider.value(), static_cast<int>(c.fraction * slider.maximum()));
    }
}

TEST_F(CursorSectionTest, MovingTheSlidersStoresPowersOfTwo)
{
    makeView();
    QSlider& mouse = section().mouseSpeed().slider();
    mouse.setValue(mouse.minimum());
    EXPECT_EQ(settings.mouseSpeed(), 0.25);
    mouse.setValue(mouse.maximum());
    EXPECT_EQ(settings.mouseSpeed(), 4.0);
    QSlider& scroll = section().scrollSpeed().slider();
    // 5/8 of the travel is (0.625 - 0.5) * 4 = 0.5, and 2^0.5 = 1.414.
    scroll.setValue(scroll.maximum() * 5 / 8);  // position 0.5
    EXPECT_NEAR(settings.scrollSpeed(), 1.41421356, 1e-6);
}

TEST_F(CursorSectionTest, ScrollModeAndInversionBindBothWays)
{
    makeView();
    EXPECT_EQ(section().scrollMode().currentTitle().toStdString(), L10n::text("settings.scroll_mode.drag"));
    EXPECT_FALSE(section().invertScroll().isOn());
    section().scrollMode().choose(0);
    EXPECT_FALSE(settings.scrollByDrag());
    section().invertScroll().control().click();
    EXPECT_TRUE(settings.invertScroll());

    settings.setScrollByDrag(true);
    settings.setInvertScroll(false);
    pump();
    EXPECT_EQ(section().scrollMode().current(), 1);
    EXPECT_FALSE(section().invertScroll().isOn());
}

}  // namespace
}  // namespace quarn
