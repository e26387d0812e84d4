#include "app/MenuBarIcon.hpp"

#include "ReviewScreenshot.hpp"

#include "base/ManualQueue.hpp"

#include <QApplication>
#include <QImage>
#include <QPalette>
#include <QPainter>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace quarn {
namespace {

constexpr double kScale = 10;  // pixels per point, so bounds are read to a tenth of a point

// The covered part of an image, in points: every pixel with at least half coverage.
QRectF coverage(const QImage& image)
{
    int left = image.width(), top = image.height(), right = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) < 128) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (right < 0) return {};
    return QRectF(left / kScale, top / kScale, (right + 1 - left) / kScale, (bottom + 1 - top) / kScale);
}

// The image's pixels inside a region of points.
QRectF coverageWithin(const QImage& image, QRectF points)
{
    QRect pixels((points.topLeft() * kScale).toPoint(), (points.size() * kScale).toSize());
    QRectF part = coverage(image.copy(pixels));
    return part.isNull() ? part : part.translated(points.topLeft());
}

// Frames are written for review.
void writeForReview(const QImage& image, const std::string& name)
{
    QImage onPanel(image.size(), QImage::Format_ARGB32);
    onPanel.setDevicePixelRatio(image.devicePixelRatio());
    onPanel.fill(Qt::white);
    QPainter painter(&onPanel);
    painter.drawImage(0, 0, image);
    painter.end();
    EXPECT_TRUE(saveForReview(onPanel, QString::fromStdString("menu-bar-icon-" + name + ".png")));
}

class MenuBarIconTest : public ::testing::Test {
public:
    MenuBarIcon::Environment environment()
    {
        return {main, main, [this] { return reduceMotion; }, [this] { return panel; }};
    }

    ManualQueue main;
    bool reduceMotion = false;
    std::optional<QColor> panel;
};

TEST_F(MenuBarIconTest, ShapesSitWhereTheirFormulasPutThem)
{
    QImage computer = MenuBarIcon::image(0, kScale);
    QImage phone = MenuBarIcon::image(1, kScale);
    writeForReview(computer, "0");
    writeForReview(MenuBarIcon::image(0.5, kScale), "0.5");
    writeForReview(phone, "1");

    // At 0 the mark is 8 points tall around (4.8, 5.4): 1.4 to 9.4 down, 1.6 to 8.0 across.
    QRectF mark = coverageWithin(computer, {0, 0, 10, 11});
    EXPECT_NEAR(mark.top(), 1.4, 0.15);
    EXPECT_NEAR(mark.bottom(), 9.4, 0.15);
    EXPECT_NEAR(mark.left(), 1.6, 0.15);
    EXPECT_NEAR(mark.right(), 8.0, 0.15);
    // The pointer starts at (12.4, 12.0) and is cut off by the rounded square's corner.
    QRectF pointer = coverageWithin(computer, {11, 11, 9, 9});
    EXPECT_NEAR(pointer.left(), 12.4, 0.25);
    EXPECT_NEAR(pointer.top(), 12.0, 0.25);
    EXPECT_NEAR(pointer.bottom(), 20, 0.15);
    EXPECT_EQ(qAlpha(computer.pixel(199, 199)), 0) << "the corner is clipped";

    // At 1 the mark is 16.4 points tall around the centre and the pointer is gone.
    QRectF whole = coverage(phone);
    EXPECT_NEAR(whole.top(), 1.8, 0.15);
    EXPECT_NEAR(whole.bottom(), 18.2, 0.15);
    EXPECT_NEAR(whole.center().x(), 10, 0.15);
    EXPECT_NEAR(whole.left(), 10 - 0.4008 * 16.4, 0.15);
}

TEST_F(MenuBarIconTest, AnimatesWithCubicEaseOutOverTheDuration)
{
    MenuBarIcon icon(nullptr, environment());
    icon.set(true, true);
    EXPECT_TRUE(icon.animating());
    main.advance(0.225);
    EXPECT_NEAR(icon.progress(), 0.875, 0.02);
    main.advance(0.225 + MenuBarIcon::kFrameIntervalSeconds);
    EXPECT_DOUBLE_EQ(icon.progress(), 1);
    EXPECT_FALSE(icon.animating());

    // A second call to the same state changes only the dimmed look.
    icon.set(true, false);
    EXPECT_FALSE(icon.animating());
    EXPECT_TRUE(icon.dimmed());
}

TEST_F(MenuBarIconTest, TurningBackMidwayTakesAFullDurationFromWhereItIs)
{
    MenuBarIcon icon(nullptr, environment());
    icon.set(true, true);
    main.advance(0.1);
    const double midway = icon.progress();
    ASSERT_GT(midway, 0.4);
    icon.set(false, true);
    main.advance(0.225);
    EXPECT_NEAR(icon.progress(), midway * 0.125, 0.02);
    main.advance(0.2);
    EXPECT_TRUE(icon.animating()) << "the way back lasts 0.45 s";
    main.advance(0.025 + MenuBarIcon::kFrameIntervalSeconds);
    EXPECT_DOUBLE_EQ(icon.progress(), 0);
    EXPECT_FALSE(icon.animating());
}

TEST_F(MenuBarIconTest, ReducedMotionJumpsAndTheTrayIconFollows)
{
    reduceMotion = true;
    QSystemTrayIcon tray;
    MenuBarIcon icon(&tray, environment());
    EXPECT_EQ(tray.toolTip(), "KALVENO Quarn");
    const QImage before = tray.icon().pixmap(20, 20).toImage();

    icon.set(false, true);  // already the computer: nothing moves
    EXPECT_FALSE(icon.animating());
    icon.set(true, true);
    EXPECT_FALSE(icon.animating());
    EXPECT_EQ(icon.progress(), 1);
    EXPECT_NE(tray.icon().pixmap(20, 20).toImage(), before);

    // Dimmed: the same shape in a colour nearer the panel.
    QImage bright = tray.icon().pixmap(20, 20).toImage();
    icon.set(true, false);
    QImage dim = tray.icon().pixmap(20, 20).toImage();
    writeForReview(dim, "dimmed");
    EXPECT_EQ(qAlpha(dim.pixel(10, 10)), qAlpha(bright.pixel(10, 10)));
    EXPECT_NE(dim.pixel(10, 10), bright.pixel(10, 10));
}

// The strongest contrast between the panel and any pixel of the icon drawn on it.
double drawnContrast(const QIcon& icon, const QColor& panel, int pixels)
{
    QImage drawn(pixels, pixels, QImage::Format_ARGB32);
    drawn.fill(panel);
    QPainter painter(&drawn);
    icon.paint(&painter, QRect(0, 0, pixels, pixels));
    painter.end();
    double strongest = 1;
    for (int y = 0; y < pixels; ++y) {
        for (int x = 0; x < pixels; ++x) strongest = std::max(strongest, MenuBarIcon::contrast(drawn.pixelColor(x, y), panel));
    }
    return strongest;
}

// Like a symbolic icon: light on a dark panel, dark on a light one, standing out at least as
// much as the accessibility guidelines ask of graphics (3:1), dimmed too, in every tray slot's
// size, at 1x and 2x, in both states.
TEST_F(MenuBarIconTest, InkStandsOutOnEveryPanel)
{
    for (QColor panel : {QColor(0x00, 0x00, 0x00), QColor(0x1e, 0x1e, 0x1e), QColor(0x23, 0x23, 0x26),
                         QColor(0x2e, 0x34, 0x40), QColor(0x77, 0x77, 0x77), QColor(0x35, 0x84, 0xe4),
                         QColor(0xd6, 0xd6, 0xd6), QColor(0xf0, 0xf0, 0xf0), QColor(0xff, 0xff, 0xff)}) {
        SCOPED_TRACE(panel.name().toStdString());
        QColor ink = MenuBarIcon::inkFor(panel);
        EXPECT_GE(MenuBarIcon::contrast(ink, panel), 3.0);
        EXPECT_EQ(MenuBarIcon::luminance(ink) > 0.5, MenuBarIcon::luminance(panel) < 0.2);
        for (double progress : {0.0, 1.0}) {
            for (bool dimmed : {false, true}) {
                const QIcon icon = MenuBarIcon::icon(progress, ink, panel, dimmed);
                for (int pixels : {22, 24, 44, 48}) {
                    SCOPED_TRACE(std::to_string(progress) + (dimmed ? " dimmed " : " ") + std::to_string(pixels));
                    // Drawn for this size, not scaled from another.
                    EXPECT_EQ(icon.pixmap(pixels, pixels).width(), pixels);
                    EXPECT_GE(drawnContrast(icon, panel, pixels), 3.0);
                }
            }
        }
        // Dimmed looks dimmer: nearer the panel than the ink is.
        EXPECT_LT(MenuBarIcon::contrast(MenuBarIcon::dimmedInk(ink, panel), panel), MenuBarIcon::contrast(ink, panel));
    }
}

TEST_F(MenuBarIconTest, InkFollowsThePanelBehindTheIcon)
{
    reduceMotion = true;
    QSystemTrayIcon tray;
    MenuBarIcon icon(&tray, environment());
    // A pixel on the mark: its shaft at the computer, its middle at the phone.
    auto shown = [&] {
        QPoint onMark = icon.progress() == 0 ? QPoint(4, 7) : QPoint(10, 10);
        return tray.icon().pixmap(20, 20).toImage().pixelColor(onMark);
    };
    // No panel seen yet (no tray yet): the application's palette decides.
    icon.set(true, true);
    EXPECT_EQ(icon.ink(), MenuBarIcon::inkFor(QApplication::palette().color(QPalette::Window)));

    // A dark panel appears: within a few seconds the icon turns light.
    panel = QColor(0x23, 0x23, 0x26);
    main.advance(MenuBarIcon::kPanelCheckSeconds);
    EXPECT_GT(MenuBarIcon::luminance(icon.ink()), 0.5);
    EXPECT_EQ(shown().rgb(), icon.ink().rgb());

    // The theme turns light: so does the panel, and the icon turns dark at the next change.
    panel = QColor(0xf0, 0xf0, 0xf0);
    icon.set(false, true);
    EXPECT_LT(MenuBarIcon::luminance(icon.ink()), 0.1);
    EXPECT_EQ(shown().rgb(), icon.ink().rgb());
}

}  // namespace
}  // namespace quarn
