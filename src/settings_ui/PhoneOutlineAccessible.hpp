#pragma once

#include <QAccessibleInterface>
#include <QPointer>

namespace quarn {

class ArrangementView;

// The phone outline of an arrangement view, for assistive technologies: named after the
// controlled phone's model ("iPhone" while none is known), at the outline's place on screen.
//
// Main thread only.
class PhoneOutlineAccessible : public QAccessibleInterface {
public:
    explicit PhoneOutlineAccessible(ArrangementView* view);

    bool isValid() const override;
    QObject* object() const override;
    QWindow* window() const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int index) const override;
    int childCount() const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text t, const QString& text) override;
    QRect rect() const override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;

private:
    QPointer<ArrangementView> view_;
};

}  // namespace quarn
