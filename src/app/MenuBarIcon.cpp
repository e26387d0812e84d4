#include "app/MenuBarIcon.hpp"

#include <QApplication>
#include <QGuiApplication>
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
// The corner of the icon's square that no state of the icon draws into, in points.
constexpr int kEmptyCorner = 1;
constexpr double kCornerRadius = 4.5;
// The tray hosts' usual slots, and the same at twice the pixels: each gets a picture drawn at
// its own size, so no host scales one (which blurs it).
constexpr std::array<int, 10> kIconPixels = {16, 20, 22, 24, 32, 40, 44, 48, 64, 96};

// The arrow mark, designed in a square of 353 units and normalised around its centre.
const QPolygonF& mark()
{
    static const QPolygonF points = [] {
        constexpr std::array<std::array<double, 2>, 9> design = {{{217, 18},
                                                                  {358.5, 109.98},
                                                                  {358.5, 221},
                                                                  {261.25, 160.22},
                                                                  {261.25, 371},
                                                                  {172.75, 371},
                                                                  {172.75, 160.22},
                                                                  {75.5, 221},
                                                                  {75.5, 109.98}}};
        QPolygonF polygon;
        for (auto [x, y] : design) polygon << QPointF((x - 217) / 353, (y - 194.5) / 353);
        return polygon;
    }();
    return points;
}

// The mouse pointer, in the lower right corner of the icon.
const QPolygonF& arrow()
{
    static const QPolygonF points = [] {
        constexpr std::array<std::array<double, 2>, 7> design = {
            {{0, 0}, {12.2, 11.6}, {7.1, 11.6}, {9.9, 17.9}, {7.4, 19.0}, {4.6, 12.7}, {0, 17.2}}};
        QPolygonF polygon;
        for (auto [x, y] : design) polygon << QPointF(x * 20 / 19 + 12.4, y * 20 / 19 + 12.0);
        return polygon;
    }();
    return points;
}

}  // namespace

MenuBarIcon::MenuBarIcon(QSystemTrayIcon* button, Environment environment)
    : button_(button), environment_(std::move(environment)),
      panel_(QApplication::palette().color(QPalette::Window)), ink_(inkFor(panel_))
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

QImage MenuBarIcon::image(double p, double scale)
{
    const int pixels = static_cast<int>(std::lround(kSize * scale));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(scale);

    QPainter painter(&image);
    if (!painter.isActive()) return image;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);

    const double s = (0.4 + 0.42 * p) * kSize;
    const QPointF o((0.24 + 0.26 * p) * kSize, (0.27 + 0.23 * p) * kSize);
    QPolygonF markPoints;
    for (const QPointF& n : mark()) markPoints << n * s + o;
    painter.drawPolygon(markPoints, Qt::WindingFill);

    // The mark stays whole; only the pointer is cut by the rounded square.
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, kSize, kSize), kCornerRadius, kCornerRadius);
    painter.setClipPath(clip);
    painter.translate(8 * p, 8 * p);
    painter.setOpacity(1 - p);
    painter.drawPolygon(arrow(), Qt::WindingFill);
    return image;
}

QIcon MenuBarIcon::icon(double progress, const QColor& ink, const QColor& panel, bool dimmed)
{
    const QColor fill = dimmed ? dimmedInk(ink, panel) : ink;
    QIcon result;
    for (int pixels : kIconPixels) {
        QImage tinted = image(progress, pixels / kSize);
        QPainter painter(&tinted);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(QRectF(0, 0, kSize, kSize), fill);
        painter.end();
        tinted.setDevicePixelRatio(1);
        result.addPixmap(QPixmap::fromImage(tinted));
    }
    return result;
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
