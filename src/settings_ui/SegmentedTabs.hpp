#pragma once

#include <QStringList>
#include <QWidget>

#include <functional>
#include <vector>

class QAbstractButton;
class QButtonGroup;

namespace quarn {

// A segmented control of equal-height segments, one per option, at its ideal size: a faint
// rounded track with the chosen segment filled in the desktop's highlight colour. Choosing a
// segment tells `onChoose` its index; `setCurrent` from code tells nothing.
class SegmentedTabs : public QWidget {
public:
    explicit SegmentedTabs(QWidget* parent = nullptr);

    void setOptions(const QStringList& titles);
    QStringList options() const;
    void setCurrent(int index);
    int current() const;
    // What a click on a segment does.
    void choose(int index);

    std::function<void(int)> onChoose;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QButtonGroup* group_;
    std::vector<QAbstractButton*> segments_;
};

}  // namespace quarn
