/*
 * Checks that a note's text colour is derived from its parent's palette and derived again when
 * that palette changes, with the same reduced alpha.
 */
#include "settings_ui/CaptionText.hpp"

#include <QPalette>
#include <QWidget>

#include <gtest/gtest.h>

namespace quarn {
namespace {

TEST(CaptionTextTest, FollowsTheTextColourOfItsSurroundingsAtSecondaryStrength)
{
    QWidget parent;
    QPalette light;
    light.setColor(QPalette::WindowText, Qt::black);
    light.setColor(QPalette::Window, Qt::white);
    parent.setPalette(light);
    auto* note = CaptionText::note(&parent);
    QColor before = note->palette().color(QPalette::WindowText);
    // rgb() leaves the alpha out, so the hue and the strength are compared apart: first black,
    // then white, both at one alpha below 1.
    EXPECT_EQ(before.rgb(), QColor(Qt::black).rgb());
    EXPECT_LT(before.alphaF(), 1.0f);

    // The desktop turns dark.
    QPalette dark;
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Window, Qt::black);
    parent.setPalette(dark);
    QColor after = note->palette().color(QPalette::WindowText);
    EXPECT_EQ(after.rgb(), QColor(Qt::white).rgb());
    EXPECT_EQ(after.alphaF(), before.alphaF());
}

}  // namespace
}  // namespace quarn
