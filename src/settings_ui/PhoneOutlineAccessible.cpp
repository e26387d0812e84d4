/*
 * Presents the painted phone outline to assistive technologies as a childless graphic beneath the
 * view's own accessible interface. Name, place and visibility are read from the view at each
 * query, so nothing here can go stale. The view is held through a guarded pointer: once it is
 * destroyed, isValid() turns false and the other queries answer with empty values.
 */
#include "settings_ui/PhoneOutlineAccessible.hpp"

#include "settings_ui/ArrangementView.hpp"

#include <QWindow>

namespace quarn {

PhoneOutlineAccessible::PhoneOutlineAccessible(ArrangementView* view) : view_(view)
{}

bool PhoneOutlineAccessible::isValid() const
{
    return !view_.isNull();
}

// The outline is drawn by the view; it has no object of its own.
QObject* PhoneOutlineAccessible::object() const
{
    return nullptr;
}

QWindow* PhoneOutlineAccessible::window() const
{
    return view_ ? view_->window()->windowHandle() : nullptr;
}

QAccessibleInterface* PhoneOutlineAccessible::childAt(int, int) const
{
    return nullptr;
}

QAccessibleInterface* PhoneOutlineAccessible::parent() const
{
    return view_ ? QAccessible::queryAccessibleInterface(view_.data()) : nullptr;
}

QAccessibleInterface* PhoneOutlineAccessible::child(int) const
{
    return nullptr;
}

int PhoneOutlineAccessible::childCount() const
{
    return 0;
}

int PhoneOutlineAccessible::indexOfChild(const QAccessibleInterface*) const
{
    return -1;
}

QString PhoneOutlineAccessible::text(QAccessible::Text t) const
{
    return view_ && t == QAccessible::Name ? view_->phoneName() : QString();
}

void PhoneOutlineAccessible::setText(QAccessible::Text, const QString&)
{}

QRect PhoneOutlineAccessible::rect() const
{
    if (!view_) return {};
    QRectF frame = view_->phoneFrame();
    // The frame is in the view's coordinates, so the view's origin on screen is added. Rounding
    // goes outward to keep the whole outline inside: 10.4 to 20.2 becomes 10 to 21.
    return frame.translated(view_->mapToGlobal(QPointF(0, 0))).toAlignedRect();
}

QAccessible::Role PhoneOutlineAccessible::role() const
{
    return QAccessible::Graphic;
}

QAccessible::State PhoneOutlineAccessible::state() const
{
    QAccessible::State state;
    state.movable = true;
    state.invisible = !view_ || !view_->isVisible();
    return state;
}

}  // namespace quarn
