#include "app/MenuBarIcon.hpp"

#include <QApplication>
#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <QPolygonF>
#include <QScreen>

#include <algorithm>
#include <array>
#include <cmath>

namespace quarn {

namespace {

// A dimmed icon keeps this contrast with its panel: it looks off yet stays plain to see (graphics
// need 3:1 to be told apart from what is behind them).
constexpr double kDimmedContrast = 3.3;
// The light and the dark ink, as symbolic icons take them.
const QColor kLightInk(0xf2, 0xf2, 0xf2);
const QColor kDarkInk(0x1c, 0x1c, 0x1c);
// The corner of the icon's square that no state of the icon draws into, in pixels.
constexpr int kEmptyCorner = 1;
// The tray hosts' usual slots, and the same at twice the pixels, as the icon lists them; it draws
// itself at whatever size it is asked for, so no host scales a picture (which blurs it).
constexpr std::array<int, 10> kIconPixels = {16, 20, 22, 24, 32, 40, 44, 48, 64, 96};

// The layout in the slot, in shares of the slot's side unless said otherwise. A tray slot is
// square and small, so the two shapes share it: the mark in the upper left, the pointer whole in
// the lower right, together reaching across the slot both ways; on the phone the mark alone
// stands the slot's full height.
constexpr double kMargin = 0.045;          // kept empty on each side, at least one pixel
constexpr double kMarkHeightAtRest = 0.6;  // of the space inside the margin, on the computer
constexpr double kPointerHeight = 0.66;    // of the space inside the margin
constexpr double kPointerTravel = 0.4;     // how far the pointer slides out, down and right
constexpr double kCornerRadius = 0.225;    // of the rounded square the pointer is cut by

// The arrow mark, designed in a square of 353 units: an upward arrow whose head is 283 units
// wide and whose shaft is 88.5 units wide, in shares of the mark's height.
constexpr double kMarkDesign = 353;
constexpr double kMarkTip = 18;
constexpr double kHeadWidth = (358.5 - 75.5) / kMarkDesign;
constexpr double kShaftWidth = (261.25 - 172.75) / kMarkDesign;
constexpr double kHeadSideTop = (109.98 - kMarkTip) / kMarkDesign;
constexpr double kHeadSideBottom = (221 - kMarkTip) / kMarkDesign;
constexpr double kShaftTop = (160.22 - kMarkTip) / kMarkDesign;

// The mouse pointer, designed 12.2 wide and 19 tall with its tip at the origin.
constexpr std::array<std::array<double, 2>, 7> kPointerDesign = {
    {{0, 0}, {12.2, 11.6}, {7.1, 11.6}, {9.9, 17.9}, {7.4, 19.0}, {4.6, 12.7}, {0, 17.2}}};
constexpr double kPointerDesignWidth = 12.2;
// The design's first corners (the tip and the head's lower edge) and its last (the back's foot)
// meet straight edges.
constexpr size_t kPointerStraightCorners = 3;
constexpr double kPointerDesignHeight = 19.0;

// The whole number nearest to `ideal` whose difference to `other` is even, so that two widths
// centred on one line both end on pixel edges.
int nearestOfSameParity(double ideal, int other)
{
    const int nearest = static_cast<int>(std::lround(ideal));
    if ((nearest - other) % 2 == 0) return nearest;
    return ideal < nearest ? nearest - 1 : nearest + 1;
}

// The mark with its height `height` and its box's top left corner at `topLeft`, in pixels. The
// edges that run straight across or down lie on pixel edges, the head centred on the shaft.
QPolygonF markIn(QPointF topLeft, double height)
{
    const int shaft = std::max(1, static_cast<int>(std::lround(kShaftWidth * height)));
    const int head = std::max(shaft + 2, nearestOfSameParity(kHeadWidth * height, shaft));
    const double centre = std::round(topLeft.x() + (kHeadWidth * height - shaft) / 2) + shaft / 2.0;
    const double top = std::round(topLeft.y());
    auto down = [&](double share) { return top + std::round(share * height); };
    const double headLeft = centre - head / 2.0, headRight = centre + head / 2.0;
    const double shaftLeft = centre - shaft / 2.0, shaftRight = centre + shaft / 2.0;
    return QPolygonF({{centre, top},
                      {headRight, down(kHeadSideTop)},
                      {headRight, down(kHeadSideBottom)},
                      {shaftRight, down(kShaftTop)},
                      {shaftRight, down(1)},
                      {shaftLeft, down(1)},
                      {shaftLeft, down(kShaftTop)},
                      {headLeft, down(kHeadSideBottom)},
                      {headLeft, down(kHeadSideTop)}});
}

// The pointer with its lower right corner at `bottomRight` and its height `height`, in pixels.
// Its back and its tip stand on pixel edges, as does the edge where its head meets its tail;
// the slanted tail keeps its design so that it stays whole at small sizes.
QPolygonF pointerIn(QPointF bottomRight, double height)
{
    const double unit = height / kPointerDesignHeight;
    const double back = std::round(bottomRight.x() - kPointerDesignWidth * unit);
    const double tip = std::round(bottomRight.y() - kPointerDesignHeight * unit);
    QPolygonF polygon;
    for (size_t i = 0; i < kPointerDesign.size(); ++i) {
        const auto [x, y] = kPointerDesign[i];
        const bool straight = i < kPointerStraightCorners || i == kPointerDesign.size() - 1;
        polygon << QPointF(back + x * unit, straight ? std::round(tip + y * unit) : tip + y * unit);
    }
    return polygon;
}

// The icon as a tray shows it: drawn anew, in one colour, at the exact size of the slot.
class SlotFillingIconEngine : public QIconEngine {
public:
    SlotFillingIconEngine(double progress, QColor fill) : progress_(progress), fill_(std::move(fill)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override
    {
        const qreal scale = painter->device() ? painter->device()->devicePixelRatio() : 1;
        const QImage picture = draw(std::min(rect.width(), rect.height()), scale);
        const QSizeF side = picture.deviceIndependentSize();
        const QPointF corner(rect.left() + std::floor((rect.width() - side.width()) / 2),
                             rect.top() + std::floor((rect.height() - side.height()) / 2));
        painter->drawImage(QRectF(corner, side), picture);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1);
    }

    // The size asked for is in the screen's pixels already (the icon sets the ratio afterwards).
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode, QIcon::State, qreal) override
    {
        return QPixmap::fromImage(draw(std::min(size.width(), size.height()), 1));
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        const int side = std::min(size.width(), size.height());
        return {side, side};
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        QList<QSize> sizes;
        for (int pixels : kIconPixels) sizes << QSize(pixels, pixels);
        return sizes;
    }

    QIconEngine* clone() const override { return new SlotFillingIconEngine(progress_, fill_); }

private:
    // The picture for a slot `side` wide, at `scale` pixels per unit of the slot.
    QImage draw(int side, qreal scale) const
    {
        QImage picture = MenuBarIcon::image(progress_, std::max(1, static_cast<int>(std::lround(side * scale))));
        QPainter painter(&picture);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(picture.rect(), fill_);
        painter.end();
        picture.setDevicePixelRatio(scale);
        return picture;
    }

    double progress_;
    QColor fill_;
};

}  // namespace

MenuBarIcon::MenuBarIcon(QSystemTrayIcon* button, Environment environment)
    : button_(button),
      environment_(std::move(environment)),
      panel_(QApplication::palette().color(QPalette::Window)),
      ink_(inkFor(panel_))
{
    if (auto panel = environment_.panelColour()) {
        panel_ = *panel;
        ink_ = inkFor(panel_);
    }
    if (button_) {
        button_->setIcon(icon(0, ink_, panel_, false));
        button_->setToolTip(QString::fromUtf8(kDescription));
    }
    panelCheck_ = environment_.main.every(kPanelCheckSeconds, [this] { checkPanel(); });
}

MenuBarIcon::~MenuBarIcon()
{
    stopTimer();
    panelCheck_.cancel();
}

void MenuBarIcon::checkPanel()
{
    auto panel = environment_.panelColour();
    if (!panel || *panel == panel_) return;
    panel_ = *panel;
    ink_ = inkFor(panel_);
    draw();
}

void MenuBarIcon::set(bool onPhone, bool enabled)
{
    checkPanel();
    if (dimmed_ != !enabled) {
        dimmed_ = !enabled;
        draw();
    }
    double t = onPhone ? 1 : 0;
    if (t == target_) return;
    target_ = t;
    if (environment_.reduceMotion()) {
        progress_ = t;
        draw();
        return;
    }
    from_ = progress_;
    startTime_ = environment_.clock.uptime();
    stopTimer();
    timer_ = environment_.main.every(kFrameIntervalSeconds, [this] { step(); });
}

void MenuBarIcon::step()
{
    double t = std::min(1.0, (environment_.clock.uptime() - startTime_) / kDurationSeconds);
    progress_ = from_ + (target_ - from_) * (1 - std::pow(1 - t, 3));
    draw();
    if (t >= 1) stopTimer();
}

void MenuBarIcon::stopTimer()
{
    timer_.cancel();
    timer_ = {};
}

void MenuBarIcon::draw()
{
    if (button_) button_->setIcon(icon(progress_, ink_, panel_, dimmed_));
}

QImage MenuBarIcon::image(double p, int pixels)
{
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);

    QPainter painter(&image);
    if (!painter.isActive()) return image;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);

    const double margin = std::max(1.0, std::round(kMargin * pixels));
    const double inside = pixels - 2 * margin;

    // The mark grows from the upper left to the slot's full height, centred.
    const double markHeight = (kMarkHeightAtRest + (1 - kMarkHeightAtRest) * p) * inside;
    const QPointF markCorner(margin + p * (1 - kHeadWidth) / 2 * inside, margin);
    painter.drawPolygon(markIn(markCorner, markHeight), Qt::WindingFill);

    // The mark stays whole; only the pointer is cut by the rounded square as it slides out.
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, pixels, pixels), kCornerRadius * pixels, kCornerRadius * pixels);
    painter.setClipPath(clip);
    painter.setOpacity(1 - p);
    const double travel = kPointerTravel * pixels * p;
    const QPointF pointerCorner(pixels - margin + travel, pixels - margin + travel);
    painter.drawPolygon(pointerIn(pointerCorner, kPointerHeight * inside), Qt::WindingFill);
    return image;
}

QIcon MenuBarIcon::icon(double progress, const QColor& ink, const QColor& panel, bool dimmed)
{
    return QIcon(new SlotFillingIconEngine(progress, dimmed ? dimmedInk(ink, panel) : ink));
}

QColor MenuBarIcon::dimmedInk(const QColor& ink, const QColor& panel)
{
    // The share of the ink over the panel that keeps the dimmed contrast, found by halving.
    auto mix = [&](double share) {
        return QColor::fromRgbF(static_cast<float>(panel.redF() + (ink.redF() - panel.redF()) * share),
                                static_cast<float>(panel.greenF() + (ink.greenF() - panel.greenF()) * share),
                                static_cast<float>(panel.blueF() + (ink.blueF() - panel.blueF()) * share));
    };
    if (contrast(ink, panel) <= kDimmedContrast) return ink;
    double low = 0, high = 1;
    for (int i = 0; i < 20; ++i) {
        const double middle = (low + high) / 2;
        (contrast(mix(middle), panel) < kDimmedContrast ? low : high) = middle;
    }
    return mix(high);
}

double MenuBarIcon::luminance(const QColor& colour)
{
    auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
}

double MenuBarIcon::contrast(const QColor& a, const QColor& b)
{
    const double first = luminance(a), second = luminance(b);
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

QColor MenuBarIcon::inkFor(const QColor& panel)
{
    return contrast(kLightInk, panel) > contrast(kDarkInk, panel) ? kLightInk : kDarkInk;
}

std::optional<QColor> MenuBarIcon::screenColourBehind(const QRect& iconArea)
{
    if (iconArea.isEmpty()) return std::nullopt;
    QScreen* screen = QGuiApplication::screenAt(iconArea.topLeft());
    if (!screen) return std::nullopt;
    const QPoint corner = iconArea.topLeft() - screen->geometry().topLeft();
    QImage pixels = screen->grabWindow(0, corner.x(), corner.y(), kEmptyCorner, kEmptyCorner).toImage();
    if (pixels.isNull()) return std::nullopt;
    return pixels.pixelColor(0, 0);
}

}  // namespace quarn
