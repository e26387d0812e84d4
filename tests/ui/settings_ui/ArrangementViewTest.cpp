#include "settings_ui/ArrangementView.hpp"

#include "AnimationClock.hpp"
#include "model/DisplayLayout.hpp"
#include "platform/sim/SimPlatform.hpp"
#include "settings_ui/Spring.hpp"

#include <QAccessible>
#include <QApplication>
#include <QKeySequence>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

namespace quarn {
namespace {

const DisplayInfo kLaptop{1, "LAPTOP", Rect{0, 0, 1440, 900}, true, DisplayForm::laptop};
const DisplayInfo kRightOfLaptop{2, "RIGHT", Rect{1440, 0, 1920, 1080}, false, DisplayForm::external};

void expectRect(const QRectF& actual, double x, double y, double w, double h)
{
    EXPECT_NEAR(actual.x(), x, 0.01);
    EXPECT_NEAR(actual.y(), y, 0.01);
    EXPECT_NEAR(actual.width(), w, 0.01);
    EXPECT_NEAR(actual.height(), h, 0.01);
}

class ArrangementViewTest : public ::testing::Test {
protected:
    ArrangementView& make()
    {
        view = std::make_unique<ArrangementView>(settings, 190, [this] { return displays; });
        view->resize(480, 190);
        return *view;
    }

    // Drags the outline by `by` (view points) from its centre and lets go.
    void drag(QPointF by)
    {
        QPoint from = view->phoneFrame().center().toPoint();
        QTest::mousePress(view.get(), Qt::LeftButton, {}, from);
        QTest::mouseMove(view.get(), from + QPoint(2, 0));
        QTest::mouseMove(view.get(), from + by.toPoint());
        QTest::mouseRelease(view.get(), Qt::LeftButton, {}, from + by.toPoint());
    }

    sim::SimPlatform sim;
    Settings settings{sim.platform()};
    std::vector<DisplayInfo> displays{kLaptop};
    std::unique_ptr<ArrangementView> view;
};

TEST_F(ArrangementViewTest, OneLaptopWithThePhoneAtItsRight)
{
    ArrangementView& v = make();
    // The world: the laptop (1440 x 900) and its foot (a twentieth of its height) below it, the
    // iPhone's outline (340 x 720) kGap to its right and centred beside it, and all round a margin
    // of 8 % of the larger side.
    const double width = 1440 + DisplayLayout::kGap + 340, height = 900 * 1.05, margin = 0.08 * width;
    Rect world = v.worldRect();
    EXPECT_NEAR(world.x, -margin, 0.01);
    EXPECT_NEAR(world.y, -margin, 0.01);
    EXPECT_NEAR(world.width, width + 2 * margin, 0.01);
    EXPECT_NEAR(world.height, height + 2 * margin, 0.01);
    // Fitted into the view's 480 x 190 points by its height, which limits it, and centred across.
    const double scale = 190 / (height + 2 * margin);
    ASSERT_LT(scale, 480 / (width + 2 * margin));
    const double offsetX = (480 - (width + 2 * margin) * scale) / 2;
    auto mapping = v.mapping();
    EXPECT_NEAR(mapping.scale, scale, 0.00001);
    EXPECT_NEAR(mapping.offsetX, offsetX, 0.01);
    EXPECT_NEAR(mapping.offsetY, 0, 0.01);
    expectRect(v.displayFrames().at(0), offsetX + margin * scale, margin * scale, 1440 * scale, 900 * scale);
    expectRect(v.phoneFrame(), offsetX + (margin + 1440 + DisplayLayout::kGap) * scale,
               (margin + (900 - 720) / 2) * scale, 340 * scale, 720 * scale);
    // An iPhone's corners round off a fifth of its narrower side, its bezel 6.5 %.
    auto metrics = ArrangementView::phoneMetrics(v.phoneFrame(), PhoneKind::iPhone);
    EXPECT_NEAR(metrics.radius, 0.2 * 340 * scale, 0.01);
    EXPECT_NEAR(metrics.bezel, 0.065 * 340 * scale, 0.01);
}

TEST_F(ArrangementViewTest, PhoneShapesByKind)
{
    QRectF frame(0, 0, 100, 200);
    auto fold = ArrangementView::phoneMetrics(frame, PhoneKind::fold);
    EXPECT_NEAR(fold.radius, 6, 1e-9);
    EXPECT_GT(fold.crease.height(), fold.crease.width());  // vertical
    EXPECT_GT(fold.camera.center().x(), frame.center().x());
    auto duo = ArrangementView::phoneMetrics(frame, PhoneKind::duo);
    EXPECT_NEAR(duo.radius, 12, 1e-9);
    EXPECT_TRUE(duo.crease.isEmpty());
    EXPECT_TRUE(duo.camera.isEmpty());
    auto flip = ArrangementView::phoneMetrics(frame, PhoneKind::flip);
    EXPECT_GT(flip.crease.width(), flip.crease.height());  // horizontal
}

TEST_F(ArrangementViewTest, DropSnapsToTheNearestEdgeAndTheWorldStaysDuringTheDrag)
{
    make();
    Rect before = view->worldRect();
    QPoint from = view->phoneFrame().center().toPoint();
    QTest::mousePress(view.get(), Qt::LeftButton, {}, from);
    // Far below the display, well outside the world.
    QTest::mouseMove(view.get(), from + QPoint(-150, 400));
    EXPECT_TRUE(view->isDragging());
    EXPECT_EQ(view->mapping().world, before);
    EXPECT_EQ(settings.edge(), Edge::right);  // nothing stored while dragging
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, from + QPoint(-150, 400));

    EXPECT_FALSE(view->isDragging());
    EXPECT_EQ(settings.edge(), Edge::bottom);
    EXPECT_EQ(settings.edgeDisplay(), "LAPTOP");
    EXPECT_NE(view->worldRect(), before);  // fits the new placement
}

// Without a mouse: with the focus, the arrows move the outline along its edge a step at a time,
// and towards the display take it to the opposite edge at the same place along it.
TEST_F(ArrangementViewTest, ArrowKeysPlaceThePhoneLikeADrag)
{
    make();
    struct Step {
        Qt::Key key;
        Edge edge;
        double along;  // where its centre lies along the edge
    };
    // The outline is 720 high beside a 900-high display: each step is half of that, 360.
    const Step steps[] = {
        {Qt::Key_Up, Edge::right, 0.5 - 360.0 / 900},
        {Qt::Key_Down, Edge::right, 0.5},
        {Qt::Key_Right, Edge::right, 0.5},  // away from the display: it stays
        {Qt::Key_Left, Edge::left, 0.5},
        {Qt::Key_Right, Edge::right, 0.5},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(QKeySequence(step.key).toString().toStdString());
        QTest::keyClick(view.get(), step.key);
        EXPECT_EQ(settings.edge(), step.edge);
        EXPECT_NEAR(settings.edgeAlong(), step.along, 0.01);
    }
    // Other keys go on to the window.
    QTest::keyClick(view.get(), Qt::Key_A);
    EXPECT_EQ(settings.edge(), Edge::right);
}

// Dragged out of the picture, the outline is drawn on a layer over the window, not cut off at
// the picture's bounds; set down, it is the picture's again.
TEST_F(ArrangementViewTest, TheDraggedOutlineIsNotCutOffByThePicture)
{
    QWidget window;
    window.resize(700, 700);
    window.setAutoFillBackground(true);
    view = std::make_unique<ArrangementView>(
        settings, 190, [this] { return displays; }, &window);
    view->setGeometry(100, 100, 480, 190);
    window.show();
    const QColor ground = window.grab().toImage().pixelColor(5, 5);

    QPoint from = view->phoneFrame().center().toPoint();
    QTest::mousePress(view.get(), Qt::LeftButton, {}, from);
    QTest::mouseMove(view.get(), from + QPoint(2, 0));
    QTest::mouseMove(view.get(), from + QPoint(0, 300));
    ASSERT_NE(view->dragLayer(), nullptr);
    // The outline's middle lies below the picture; its body is drawn there.
    const QPoint middle = view->mapTo(&window, view->phoneFrame().center().toPoint());
    ASSERT_GT(middle.y(), view->geometry().bottom());
    const QPoint onBody = middle + QPoint(0, static_cast<int>(view->phoneFrame().height() / 2) - 3);
    EXPECT_NE(window.grab().toImage().pixelColor(onBody), ground);

    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, from + QPoint(0, 300));
    EXPECT_EQ(view->dragLayer(), nullptr);
    EXPECT_EQ(window.grab().toImage().pixelColor(onBody), ground);
    view.reset();
}

TEST_F(ArrangementViewTest, DropBesideTheTouchingEdgesGoesToAFreeEdge)
{
    displays = {kLaptop, kRightOfLaptop};
    settings.setEdgeDisplay("LAPTOP");
    settings.setEdge(Edge::top);
    make();
    // Just right of the laptop, low: its right edge touches the other display, which is also
    // too high there to take the phone on its left; the laptop's bottom is the nearest free edge.
    QPointF target = view->mapping().map(Rect{1442, 700, 0, 0}).topLeft();
    drag(target - view->phoneFrame().center());
    EXPECT_EQ(settings.edgeDisplay(), "LAPTOP");
    EXPECT_EQ(settings.edge(), Edge::bottom);
}

TEST_F(ArrangementViewTest, TheOutlineHasTheProportionsOfThePhoneModel)
{
    make();
    settings.setPhoneModel("iPhone19,4");
    // A duo's outline is 780 wide and 555 high, at rest and while dragged.
    const double duo = 780.0 / 555;
    EXPECT_NEAR(view->phoneFrame().width() / view->phoneFrame().height(), duo, 1e-9);
    QPoint from = view->phoneFrame().center().toPoint();
    QTest::mousePress(view.get(), Qt::LeftButton, {}, from);
    QTest::mouseMove(view.get(), from + QPoint(2, 0));
    QTest::mouseMove(view.get(), from + QPoint(-40, 30));
    ASSERT_TRUE(view->isDragging());
    EXPECT_NEAR(view->phoneFrame().width() / view->phoneFrame().height(), duo, 1e-9);
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, from + QPoint(-40, 30));
}

TEST_F(ArrangementViewTest, WithoutDisplaysADropStoresNothing)
{
    displays = {};
    make();
    int writes = 0;
    settings.addObserver([&](Settings::Property) { ++writes; });
    drag({40, 40});
    EXPECT_EQ(writes, 0);
    EXPECT_FALSE(view->isDragging());
}

TEST_F(ArrangementViewTest, ScreensChangingLoadsTheDisplaysAgain)
{
    make();
    displays = {kLaptop, kRightOfLaptop};
    view->screensChanged();
    EXPECT_EQ(view->displayFrames().size(), 2u);
}

TEST_F(ArrangementViewTest, OpenHandOverThePhoneOnly)
{
    make();
    auto hover = [&](QPointF at) {
        QMouseEvent move(QEvent::MouseMove, at, view->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view.get(), &move);
        return view->cursor().shape();
    };
    EXPECT_EQ(hover(view->phoneFrame().center()), Qt::OpenHandCursor);
    EXPECT_EQ(hover(view->displayFrames()[0].center()), Qt::ArrowCursor);
}

TEST_F(ArrangementViewTest, ThePhoneOutlineIsAnAccessibleChildNamedAfterTheModel)
{
    make().show();
    QAccessibleInterface* picture = QAccessible::queryAccessibleInterface(view.get());
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->text(QAccessible::Name), "");
    ASSERT_EQ(picture->childCount(), 1);
    QAccessibleInterface* phone = picture->child(0);
    ASSERT_NE(phone, nullptr);
    EXPECT_EQ(phone->parent(), picture);
    EXPECT_EQ(picture->indexOfChild(phone), 0);

    // The dongle's report of the model is the phone's to choose: bounded as every name is.
    const struct {
        std::string model;
        QString name;
    } models[] = {
        {"", "iPhone"},
        {"Pixel 9 Pro Fold", "Pixel 9 Pro Fold"},
        {"Evil\nPhone\u202E" + std::string(100, 'x'),
         QString::fromStdString("Evil Phone" + std::string(53, 'x') + "…")},
        {"\u200D\u200D\u2067\t", "iPhone"},
    };
    for (const auto& [model, name] : models) {
        SCOPED_TRACE(model);
        settings.setPhoneModel(model);
        EXPECT_EQ(phone->text(QAccessible::Name), name);
        QRect expected = view->phoneFrame().translated(view->mapToGlobal(QPointF(0, 0))).toAlignedRect();
        EXPECT_EQ(phone->rect(), expected);
        EXPECT_EQ(picture->childAt(expected.center().x(), expected.center().y()), phone);
    }
    // The outline follows a new placement.
    QRect before = phone->rect();
    settings.setEdge(Edge::left);
    EXPECT_NE(phone->rect(), before);
}

// The outline's lifted look and the picture settling after a drop move on springs, in the
// toolkit's animation time.
class ArrangementSpringTest : public ArrangementViewTest {
protected:
    static constexpr Spring kLift{0.35, 0.8};
    static constexpr Spring kSettle{0.5, 0.86};

    static void expectLook(const ArrangementView::PhoneLook& look, double lift)
    {
        EXPECT_NEAR(look.scale, 1 + 0.06 * lift, 1e-3);
        EXPECT_NEAR(look.shadowOpacity, 0.1 + 0.15 * lift, 1e-3);
        EXPECT_NEAR(look.shadowRadius, 3 + 5 * lift, 1e-2);
        EXPECT_NEAR(look.shadowOffsetY, 1 + 3 * lift, 1e-2);
    }

    static QRectF between(const QRectF& from, const QRectF& to, double t)
    {
        return {from.x() + (to.x() - from.x()) * t, from.y() + (to.y() - from.y()) * t,
                from.width() + (to.width() - from.width()) * t, from.height() + (to.height() - from.height()) * t};
    }

    testing::AnimationClock clock;
};

TEST_F(ArrangementSpringTest, LiftingAndSettingDownTheOutlineSpring)
{
    make().show();
    QPoint from = view->phoneFrame().center().toPoint();
    QTest::mousePress(view.get(), Qt::LeftButton, {}, from);
    QTest::mouseMove(view.get(), from + QPoint(5, 0));
    expectLook(view->phoneLook(), 0);  // the lift has only begun
    clock.step(0.1);
    expectLook(view->phoneLook(), kLift.at(0.1, 0, 1).position);
    clock.step(1);
    expectLook(view->phoneLook(), 1);

    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, from + QPoint(5, 0));
    clock.step(0.05);
    expectLook(view->phoneLook(), kLift.at(0.05, 1, 0).position);
    clock.step(1);
    expectLook(view->phoneLook(), 0);
}

TEST_F(ArrangementSpringTest, ADropMovesTheOutlineAndTheDisplaysToTheNewWorldOnASpring)
{
    make().show();
    QPoint from = view->phoneFrame().center().toPoint();
    QPoint to = from + QPoint(-150, 400);
    QTest::mousePress(view.get(), Qt::LeftButton, {}, from);
    QTest::mouseMove(view.get(), to);
    clock.step(1);
    QRectF phoneAtDrop = view->phoneFrame();
    QRectF displayAtDrop = view->displayFrames().at(0);

    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, to);
    ASSERT_EQ(settings.edge(), Edge::bottom);
    // Nothing jumps: the picture starts where it was drawn.
    EXPECT_EQ(view->phoneFrame(), phoneAtDrop);
    EXPECT_EQ(view->displayFrames().at(0), displayAtDrop);

    // Where the new world puts them, once settled.
    ArrangementView settled(settings, 190, [this] { return displays; });
    settled.resize(view->size());
    QRectF phoneTarget = settled.phoneFrame();
    QRectF displayTarget = settled.displayFrames().at(0);
    ASSERT_NE(displayTarget, displayAtDrop);  // the world changed with the placement

    clock.step(0.1);
    double t = kSettle.at(0.1, 0, 1).position;
    QRectF phone = view->phoneFrame(), display = view->displayFrames().at(0);
    QRectF phoneExpected = between(phoneAtDrop, phoneTarget, t),
           displayExpected = between(displayAtDrop, displayTarget, t);
    for (auto [actual, expected] : {std::pair{phone, phoneExpected}, std::pair{display, displayExpected}}) {
        expectRect(actual, expected.x(), expected.y(), expected.width(), expected.height());
    }
    clock.step(1);
    EXPECT_EQ(view->phoneFrame(), phoneTarget);
    EXPECT_EQ(view->displayFrames().at(0), displayTarget);
}

TEST_F(ArrangementSpringTest, APlacementChangedElsewhereShowsAtOnce)
{
    make().show();
    QRectF before = view->phoneFrame();
    settings.setEdge(Edge::left);
    QRectF after = view->phoneFrame();
    EXPECT_NE(after, before);
    clock.step(0.1);
    EXPECT_EQ(view->phoneFrame(), after);
}

}  // namespace
}  // namespace quarn
