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

constexpr double kDimmedOpacity = 0.4;
// The light and the dark ink, as symbolic icons take them.
const QColor kLightInk(0xf2, 0xf2, 0xf2);
const QColor kDarkInk(0x1c, 0x1c, 0x1c);
// The corner of the icon's square that no state of the icon draws into, in points.
constexpr int kEmptyCorner = 1;
constexpr double kCornerRadius = 4.5;
constexpr std::array<double, 2> kIconScales = {1.0, 2.0};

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
      ink_(inkFor(QApplication::palette().color(QPalette::Window)))
{
    if (auto panel = environment_.panelColour()) ink_ = inkFor(*panel);
    if (button_) {
        button_->setIcon(icon(0, ink_, false));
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
    if (!panel) return;
    QColor ink = inkFor(*panel);
    if (ink == ink_) return;
    ink_ = ink;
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
    if (button_) button_->setIcon(icon(progress_, ink_, dimmed_));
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

QIcon MenuBarIcon::icon(double progress, const QColor& colour, bool dimmed)
{
    QIcon result;
    for (double scale : kIconScales) {
        QImage tinted = image(progress, scale);
        QPainter painter(&tinted);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        QColor fill = colour;
        if (dimmed) fill.setAlphaF(fill.alphaF() * kDimmedOpacity);
        painter.fillRect(QRectF(0, 0, kSize, kSize), fill);
        painter.end();
        result.addPixmap(QPixmap::fromImage(tinted));
    }
    return result;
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
