/*
 * Derives the window's fonts from the application font and its colours from a widget's palette at
 * the time of the call. Nothing is cached here, so a caller must ask again after the desktop's
 * font or palette changes. The fonts go through scaled(), the widget colours through primary(),
 * which sets the opacity.
 */
#include "settings_ui/Style.hpp"

#include <QApplication>
#include <QFontDatabase>
#include <QPainter>
#include <QPalette>
#include <QWidget>

#include <algorithm>

namespace quarn::Style {

namespace {

constexpr double kBodySize = 13;
constexpr double kCaptionSize = 10;
constexpr double kSmallestCaptionPoints = 8.5;
constexpr double kTitleSize = 15;
constexpr double kSecondaryStrength = 0.55;
constexpr double kQuaternaryStrength = 0.1;
constexpr double kFocusRingWidth = 1.5;

QFont scaled(double size, QFont::Weight weight)
{
    // A font holds its size in points or in pixels, and the unused one reads -1, so whichever is
    // set gets scaled. Pixel sizes are whole: 16 pixels as a caption gives 12.3, rounded to 12,
    // and never less than 1.
    QFont font = QApplication::font();
    double ratio = size / kBodySize;
    if (font.pointSizeF() > 0) {
        font.setPointSizeF(font.pointSizeF() * ratio);
    } else if (font.pixelSize() > 0) {
        font.setPixelSize(std::max(1, static_cast<int>(font.pixelSize() * ratio + 0.5)));
    }
    font.setWeight(weight);
    return font;
}

}  // namespace

QFont caption()
{
    // Smaller than the body, but never below what the platform and the eye still read (nor
    // above the body where the body itself is that small).
    QFont font = scaled(kCaptionSize, QFont::Normal);
    const QFont smallest = QFontDatabase::systemFont(QFontDatabase::SmallestReadableFont);
    const double body = QApplication::font().pointSizeF();
    if (font.pointSizeF() > 0 && body > 0) {
        // With a 10 point body the caption scales to 7.7 and is raised to 8.5, unless the
        // platform's smallest font is larger. With an 8 point body the floor is 8, so the caption
        // equals the body.
        const double floor = std::min(body, std::max(smallest.pointSizeF(), kSmallestCaptionPoints));
        font.setPointSizeF(std::max(font.pointSizeF(), floor));
    }
    return font;
}
QFont headline()
{
    return scaled(kBodySize, QFont::DemiBold);
}
QFont title()
{
    return scaled(kTitleSize, QFont::DemiBold);
}

QColor primary(const QWidget& widget, double opacity)
{
    QColor color = widget.palette().color(QPalette::WindowText);
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

QColor secondary(const QWidget& widget, double opacity)
{
    return primary(widget, kSecondaryStrength * opacity);
}

QColor secondary(QColor text)
{
    // Multiplies the alpha the colour already has, whereas primary() replaces it.
    text.setAlphaF(static_cast<float>(text.alphaF() * kSecondaryStrength));
    return text;
}

QColor quaternary(const QWidget& widget)
{
    return primary(widget, kQuaternaryStrength);
}

void drawFocusRing(QPainter& painter, const QWidget& widget, const QRectF& area, double radius,
                   QPalette::ColorRole role)
{
    if (!widget.hasFocus()) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(widget.palette().color(role), kFocusRingWidth));
    painter.setBrush(Qt::NoBrush);
    // The pen is centred on its path, so moving the path in by half the pen's width, 0.75, keeps
    // the whole stroke inside the area.
    const double inset = kFocusRingWidth / 2;
    painter.drawRoundedRect(area.adjusted(inset, inset, -inset, -inset), radius, radius);
    painter.restore();
}

}  // namespace quarn::Style
