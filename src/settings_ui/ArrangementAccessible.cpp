/*
 * Presents the arrangement view to assistive technology as a graphic with one child, the phone
 * outline. Once install has registered the factory, Qt obtains the view's interface through it,
 * and the child is made on first use.
 */
#include "settings_ui/ArrangementAccessible.hpp"

#include "settings_ui/ArrangementView.hpp"
#include "settings_ui/PhoneOutlineAccessible.hpp"

namespace quarn {

namespace {

QAccessibleInterface* makeInterface(const QString&, QObject* object)
{
    if (auto* view = dynamic_cast<ArrangementView*>(object)) return new ArrangementAccessible(view);
    // Null leaves other objects to Qt's remaining factories.
    return nullptr;
}

}  // namespace

ArrangementAccessible::ArrangementAccessible(ArrangementView* view)
    : QAccessibleWidget(view, QAccessible::Graphic), view_(view)
{}

ArrangementAccessible::~ArrangementAccessible()
{
    // The id stays 0 if the child was never requested.
    if (phoneId_) QAccessible::deleteAccessibleInterface(phoneId_);
}

void ArrangementAccessible::install()
{
    // The static initializer runs once, so repeated calls don't register the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(makeInterface);
        return true;
    }();
    (void)installed;
}

QAccessibleInterface* ArrangementAccessible::phone() const
{
    // Qt's registry owns the interface; keeping the id makes later calls return the same child,
    // which indexOfChild needs for its pointer comparison.
    if (!phoneId_) phoneId_ = QAccessible::registerAccessibleInterface(new PhoneOutlineAccessible(view_));
    return QAccessible::accessibleInterface(phoneId_);
}

int ArrangementAccessible::childCount() const
{
    return 1;
}

QAccessibleInterface* ArrangementAccessible::child(int index) const
{
    return index == 0 ? phone() : nullptr;
}

int ArrangementAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    return child && child == phone() ? 0 : -1;
}

QAccessibleInterface* ArrangementAccessible::childAt(int x, int y) const
{
    QAccessibleInterface* outline = phone();
    return outline->rect().contains(x, y) ? outline : nullptr;
}

}  // namespace quarn
