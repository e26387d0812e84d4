#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QRectF>

class QPainter;
class QWidget;

// The window's fonts and colours. The fonts keep the proportions of the classic desktop type
// scale (body 13, caption 10, headline 13 semibold, title 15) around the desktop's own body
// size; the colours are the palette's text colour at the opacities the design gives.
namespace quarn::Style {

QFont caption();
QFont headline();
QFont title();

// The text colour at `opacity`.
QColor primary(const QWidget& widget, double opacity = 1.0);
// Secondary text: the text colour at half strength, then `opacity`.
QColor secondary(const QWidget& widget, double opacity = 1.0);
QColor secondary(QColor text);
// Faint fills behind small controls.
QColor quaternary(const QWidget& widget);

// The keyboard focus, drawn by a control that paints itself: a ring in the palette's highlight
// (or in `role`, over a fill of the highlight itself) just inside `area` (rounded by `radius`),
// when `widget` has the focus.
void drawFocusRing(QPainter& painter, const QWidget& widget, const QRectF& area, double radius,
                   QPalette::ColorRole role = QPalette::Highlight);

}  // namespace quarn::Style
