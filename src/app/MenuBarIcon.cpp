#include "app/MenuBarIcon.hpp"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <QPolygonF>

#include <algorithm>
#include <array>
#include <cmath>

namespace quarn {

namespace {

constexpr double kDimmedOpacity = 0.35;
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
    : button_(button), environment_(std::move(environment))
{
    if (button_) {
        button_->setIcon(icon(0, environment_.panelForeground(), false));
        button_->setToolTip(QString::fromUtf8(kDescription));
    }
}

MenuBarIcon::~MenuBarIcon()
{
    stopTimer();
}

void MenuBarIcon::set(bool onPhone, bool enabled)
{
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
    timer_ = environment_.main.every(kFrameInterval, [this] { step(); });
}

void MenuBarIcon::step()
{
    double t = std::min(1.0, (environment_.clock.uptime() - startTime_) / kDuration);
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
    if (button_) button_->setIcon(icon(progress_, environment_.panelForeground(), dimmed_));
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

bool MenuBarIcon::desktopReducesMotion()
{
    return !QApplication::isEffectEnabled(Qt::UI_General);
}

QColor MenuBarIcon::desktopPanelForeground()
{
    return QApplication::palette().color(QPalette::WindowText);
}

}  // namespace quarn
