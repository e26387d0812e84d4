#include "app/MenuBarIcon.hpp"

#include "ReviewScreenshot.hpp"

#include "base/ManualQueue.hpp"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

namespace quarn {
namespace {

// The pixels an image covers at least half, as a rectangle; empty when it covers none.
QRect coverage(const QImage& image, const QRect& within)
{
    QRect covered;
    for (int y = within.top(); y <= within.bottom(); ++y) {
        for (int x = within.left(); x <= within.right(); ++x) {
            if (qAlpha(image.pixel(x, y)) >= 128) covered |= QRect(x, y, 1, 1);
        }
    }
    return covered;
}

QRect coverage(const QImage& image)
{
    return coverage(image, image.rect());
}

// The tray icon on panels as desktops paint them, dark and light: one sheet per panel with a
// row per slot size tray hosts give and a column per look (the computer, the phone, dimmed),
// scaled up without smoothing for a person to look at.
void writeForReview()
{
    constexpr int kZoom = 8, kCell = 48 * kZoom + 16;
    constexpr std::array<int, 4> kSizes = {22, 24, 44, 48};
    for (QColor panel : {QColor(0x1e, 0x1e, 0x1e), QColor(0xf0, 0xf0, 0xf0)}) {
        QImage sheet(3 * kCell, static_cast<int>(kSizes.size()) * kCell, QImage::Format_ARGB32);
        sheet.fill(Qt::gray);
        QPainter sheetPainter(&sheet);
        for (size_t row = 0; row < kSizes.size(); ++row) {
            const int pixels = kSizes[row];
            int column = 0;
            for (auto [progress, dimmed] : {std::pair{0.0, false}, std::pair{1.0, false}, std::pair{0.0, true}}) {
                QImage slot(pixels, pixels, QImage::Format_ARGB32);
                slot.fill(panel);
                QPainter painter(&slot);
                MenuBarIcon::icon(progress, MenuBarIcon::inkFor(panel), panel, dimmed).paint(&painter, slot.rect());
                painter.end();
                sheetPainter.drawImage(column++ * kCell + 8, static_cast<int>(row) * kCell + 8,
                                       slot.scaled(pixels * kZoom, pixels * kZoom));
            }
        }
        sheetPainter.end();
        const QString name = QStringLiteral("menu-bar-icon-%1.png").arg(panel.lightness() < 128 ? "dark" : "light");
        EXPECT_TRUE(saveForReview(sheet, name));
    }
}

// The slot sizes tray hosts give, and the same at twice the pixels.
constexpr std::array<int, 8> kSlots = {16, 20, 22, 24, 32, 44, 48, 64};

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

// A tray slot is small and square: the icon fills most of it both ways in each state, with
// nothing cut at its edges.
TEST_F(MenuBarIconTest, FillsTheSlotWithNothingCut)
{
    writeForReview();
    for (int pixels : kSlots) {
        SCOPED_TRACE(pixels);
        const QImage computer = MenuBarIcon::image(0, pixels);
        const QImage phone = MenuBarIcon::image(1, pixels);
        const QRect inner = computer.rect().adjusted(1, 1, -1, -1);
        for (const QImage& image : {computer, phone}) {
            EXPECT_EQ(coverage(image).united(inner), inner) << "ink on the slot's outer pixels";
        }
        // On the computer the mark and the pointer together reach across the slot both ways.
        const QRect both = coverage(computer);
        EXPECT_GE(both.width(), 0.8 * pixels);
        EXPECT_GE(both.height(), 0.8 * pixels);
        // On the phone the mark alone stands nearly the slot's height, centred.
        const QRect mark = coverage(phone);
        EXPECT_GE(mark.height(), 0.8 * pixels);
        EXPECT_GE(mark.width(), 0.65 * pixels);
        EXPECT_LE(std::abs(mark.center().x() * 2 + 1 - pixels), 2);
    }
}

// The mark in the upper left and the pointer whole in the lower right, apart from each other;
// on the phone the mark has grown and the pointer is gone. The mark's shaft and the pointer's
// back stand on pixel edges at every size, so nothing straight is blurred.
TEST_F(MenuBarIconTest, ShapesStaySeparateAndCrisp)
{
    for (int pixels : kSlots) {
        SCOPED_TRACE(pixels);
        const QImage computer = MenuBarIcon::image(0, pixels);
        const QImage phone = MenuBarIcon::image(1, pixels);
        const int half = pixels / 2;
        // A straight column between the two shapes, clear from top to bottom, and no pointer
        // in the upper left.
        const QRect mark = coverage(computer, {0, 0, half, half + 2});
        const QRect pointer = coverage(computer, {mark.right() + 1, 0, pixels - mark.right() - 1, pixels});
        ASSERT_FALSE(mark.isEmpty());
        ASSERT_FALSE(pointer.isEmpty());
        EXPECT_GE(pointer.left() - mark.right(), 2) << "the shapes run into each other";
        EXPECT_GT(pointer.top(), mark.top() + mark.height() / 3);
        EXPECT_GE(pointer.bottom(), mark.bottom() + 2);
        EXPECT_GE(coverage(phone).height(), mark.height() * 3 / 2) << "the mark grows on the phone";

        // Rows across the shaft only: every pixel either ink or clear.
        auto crispRow = [](const QImage& image, int y, int fromX, int toX) {
            int solid = 0;
            for (int x = fromX; x < toX; ++x) {
                const int alpha = qAlpha(image.pixel(x, y));
                if (alpha != 0 && alpha != 255) return -1;
                solid += alpha == 255;
            }
            return solid;
        };
        EXPECT_GE(crispRow(computer, mark.bottom(), 0, mark.right() + 1), 2) << "the shaft's foot";
        EXPECT_GE(crispRow(computer, mark.top() + mark.height() * 4 / 5, 0, mark.right() + 1), 2);
        const QRect grown = coverage(phone);
        EXPECT_GE(crispRow(phone, grown.top() + grown.height() * 4 / 5, 0, pixels), 3);
        // The pointer's back: the first pixel of each of its upper rows is solid.
        for (int y = pointer.top() + 1; y < pointer.top() + pointer.height() / 2; ++y) {
            int x = pointer.left();
            while (x < pixels && qAlpha(computer.pixel(x, y)) == 0) ++x;
            EXPECT_EQ(qAlpha(computer.pixel(x, y)), 255) << "row " << y;
        }
    }
}

// Whatever slot a tray gives, at 1x or 2x, the icon is drawn for it, not scaled from another
// size: each pixel as the drawing at that size has it.
TEST_F(MenuBarIconTest, DrawsItselfAtTheSlotsOwnSize)
{
    const QColor ink(0x1c, 0x1c, 0x1c);
    const QIcon icon = MenuBarIcon::icon(0, ink, Qt::white, false);
    auto sameCoverage = [](const QImage& shown, const QImage& drawn) {
        if (shown.size() != drawn.size()) return false;
        for (int y = 0; y < drawn.height(); ++y) {
            for (int x = 0; x < drawn.width(); ++x) {
                if (qAlpha(shown.pixel(x, y)) != qAlpha(drawn.pixel(x, y))) return false;
            }
        }
        return true;
    };
    for (int side : {18, 22, 26, 30}) {
        for (qreal scale : {1.0, 2.0}) {
            SCOPED_TRACE(std::to_string(side) + " at " + std::to_string(scale));
            const int pixels = static_cast<int>(side * scale);
            const QImage drawn = MenuBarIcon::image(0, pixels);
            const QImage shown = icon.pixmap(QSize(side, side), scale).toImage();
            EXPECT_TRUE(sameCoverage(shown, drawn));
            const QPoint solid = coverage(drawn).topLeft() + QPoint(drawn.width() / 4, drawn.height() / 4);
            ASSERT_EQ(qAlpha(drawn.pixel(solid)), 255);
            EXPECT_EQ(shown.pixelColor(solid).rgb(), ink.rgb());

            // As a tray paints it into its slot.
            QImage slot(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
            slot.setDevicePixelRatio(scale);
            slot.fill(Qt::transparent);
            QPainter painter(&slot);
            icon.paint(&painter, QRect(0, 0, side, side));
            painter.end();
            EXPECT_TRUE(sameCoverage(slot, drawn));
        }
    }
}

// The panel's colour is read at the slot's top left pixel: no state of the icon draws there.
// Half-way the pointer has slid out past the mark, half faded and cut by the slot's rounded
// corner.
TEST_F(MenuBarIconTest, SlidesThePointerOutAndLeavesTheCornerClear)
{
    for (int pixels : kSlots) {
        SCOPED_TRACE(pixels);
        for (int step = 0; step <= 10; ++step) {
            const QImage image = MenuBarIcon::image(step / 10.0, pixels);
            EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << step;
            EXPECT_EQ(qAlpha(image.pixel(pixels - 1, pixels - 1)), 0) << step;
        }
        const QImage midway = MenuBarIcon::image(0.5, pixels);
        int strongest = 0;
        for (int y = pixels / 2; y < pixels; ++y) {
            for (int x = pixels * 23 / 25; x < pixels; ++x) strongest = std::max(strongest, qAlpha(midway.pixel(x, y)));
        }
        EXPECT_GT(strongest, 0);
        EXPECT_LE(strongest, 140);
    }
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
        for (int x = 0; x < pixels; ++x)
            strongest = std::max(strongest, MenuBarIcon::contrast(drawn.pixelColor(x, y), panel));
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
