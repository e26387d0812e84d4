#pragma once

#include <QStringList>
#include <QWidget>

#include <functional>

class QButtonGroup;
class QPushButton;

namespace quarn {

// A segmented control of equal-height segments, one per option, at its ideal size. Choosing a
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

private:
    QButtonGroup* group_;
    std::vector<QPushButton*> segments_;
};

}  // namespace quarn
