/*
 * Draws the application icon in code: a display and a phone in white outline on a blue rounded
 * square. The shapes are given in a unit square and scaled to the wanted side, and `icon` collects
 * one picture for each side in `kSides`.
 */
#include "app/AppIcon.hpp"

#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>

namespace quarn {

namespace {

const QColor kTop(0x3d, 0x8b, 0xfd);
const QColor kBottom(0x1d, 0x4f, 0xd8);

// Shapes in shares of the side.
constexpr double kCorner = 0.225;
constexpr double kLine = 0.055;
const QRectF kDisplay(0.12, 0.24, 0.54, 0.38);
// Has no height: only its top edge is drawn, a line from 0.33 to 0.45.
const QRectF kStand(0.33, 0.68, 0.12, 0.0);
const QRectF kPhone(0.72, 0.32, 0.17, 0.36);

}  // namespace

QImage AppIcon::image(int side)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // A side of 0 gives a null image, which cannot be painted on and is returned as it is.
    if (!painter.isActive()) return image;
    painter.setRenderHint(QPainter::Antialiasing);
    // The pen scales too: at side 200 a line is 0.055 * 200 = 11 pixels wide.
    painter.scale(side, side);

    QLinearGradient fill(0, 0, 0, 1);
    fill.setColorAt(0, kTop);
    fill.setColorAt(1, kBottom);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(0, 0, 1, 1), kCorner, kCorner);

    QPen line(Qt::white, kLine);
    line.setCapStyle(Qt::RoundCap);
    line.setJoinStyle(Qt::RoundJoin);
    painter.setPen(line);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(kDisplay, 0.03, 0.03);
    painter.drawLine(kStand.topLeft(), kStand.topRight());
    painter.drawRoundedRect(kPhone, 0.04, 0.04);
    return image;
}

QIcon AppIcon::icon()
{
    QIcon result;
    for (int side : AppIcon::kSides) result.addPixmap(QPixmap::fromImage(image(side)));
    return result;
}

}  // namespace quarn
