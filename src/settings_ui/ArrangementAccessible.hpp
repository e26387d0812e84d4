#pragma once

#include <QAccessibleWidget>

namespace quarn {

class ArrangementView;

// What assistive technologies see of the arrangement view: a picture with one child, the
// phone outline, which carries the phone's name and where it is drawn.
//
// Main thread only.
class ArrangementAccessible : public QAccessibleWidget {
public:
    explicit ArrangementAccessible(ArrangementView* view);
    ~ArrangementAccessible() override;

    // Makes every arrangement view answer through this class; once per run is enough.
    static void install();

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;

private:
    QAccessibleInterface* phone() const;

    ArrangementView* view_;
    // The outline's interface, made when first asked for and registered with the toolkit.
    mutable QAccessible::Id phoneId_ = 0;
};

}  // namespace quarn
