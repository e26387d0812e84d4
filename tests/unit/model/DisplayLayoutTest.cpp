/*
 * Checks two lookups: from a phone's model text to its kind, and from a placement to the display
 * it belongs to, with the fallbacks for text or names that match nothing.
 */
#include "model/DisplayLayout.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarn {
namespace {

TEST(PhoneKind, FromModelText)
{
    // The iPhone prefix matches in either case but only at the start, while the duo model needs
    // its exact spelling. A text with both Flip and Fold counts as flip.
    const std::pair<std::string, PhoneKind> cases[] = {
        {"iPhone19,4", PhoneKind::duo},
        {"IPHONE19,4", PhoneKind::iPhone},
        {"", PhoneKind::iPhone},
        {"iPhone15,2", PhoneKind::iPhone},
        {"iphonE-ish", PhoneKind::iPhone},
        {"motorola RaZr 50", PhoneKind::flip},
        {"Galaxy Z Flip Fold", PhoneKind::flip},
        {"Galaxy Z FOLD6", PhoneKind::fold},
        {"Pixel 9", PhoneKind::otherPhone},
        {"my iPhone", PhoneKind::otherPhone},
    };
    for (const auto& [model, kind] : cases) EXPECT_EQ(phoneKindFromModel(model), kind) << model;

    EXPECT_FALSE(isOtherThanIPhone(PhoneKind::duo));
    EXPECT_TRUE(isOtherThanIPhone(PhoneKind::otherPhone));
    EXPECT_TRUE(isOtherThanIPhone(PhoneKind::flip));
}

TEST(DisplayForPlacement, FallsBackToTheMainThenTheFirstDisplay)
{
    const DisplayInfo a{1, "A", {0, 0, 100, 100}, false, DisplayForm::external};
    const DisplayInfo b{2, "B", {100, 0, 100, 100}, true, DisplayForm::external};
    const DisplayInfo c{3, "C", {200, 0, 100, 100}, false, DisplayForm::external};
    struct Case {
        std::string display;
        std::vector<DisplayInfo> list;
        std::optional<std::uint32_t> expected;
    };
    // The name match is case-sensitive, so "c" falls back to the main display, 2. Without a main
    // display the first in the list is taken, and an empty list gives none.
    const Case cases[] = {
        {"C", {a, b, c}, 3}, {"", {a, b, c}, 2}, {"gone", {a, b, c}, 2},
        {"c", {a, b, c}, 2}, {"", {c, a}, 3},    {"A", {}, std::nullopt},
    };
    for (const Case& t : cases) {
        auto found = DisplayLayout::display(PhonePlacement{t.display, Edge::left, 0.5}, t.list);
        EXPECT_EQ(found ? std::optional(found->id) : std::nullopt, t.expected) << t.display;
    }
}

}  // namespace
}  // namespace quarn
