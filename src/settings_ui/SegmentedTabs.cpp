#include "settings_ui/SegmentedTabs.hpp"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPushButton>

namespace quarn {

SegmentedTabs::SegmentedTabs(QWidget* parent) : QWidget(parent), group_(new QButtonGroup(this))
{
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(0);
    group_->setExclusive(true);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(group_, &QButtonGroup::idClicked, this, [this](int id) {
        if (onChoose) onChoose(id);
    });
}

void SegmentedTabs::setOptions(const QStringList& titles)
{
    while (segments_.size() < static_cast<size_t>(titles.size())) {
        auto* segment = new QPushButton(this);
        segment->setCheckable(true);
        group_->addButton(segment, static_cast<int>(segments_.size()));
        layout()->addWidget(segment);
        segments_.push_back(segment);
    }
    for (size_t i = 0; i < segments_.size(); ++i) segments_[i]->setText(titles.value(static_cast<int>(i)));
}

QStringList SegmentedTabs::options() const
{
    QStringList titles;
    for (auto* segment : segments_) titles << segment->text();
    return titles;
}

void SegmentedTabs::setCurrent(int index)
{
    if (index >= 0 && static_cast<size_t>(index) < segments_.size()) segments_[index]->setChecked(true);
}

int SegmentedTabs::current() const { return group_->checkedId(); }

void SegmentedTabs::choose(int index)
{
    if (index >= 0 && static_cast<size_t>(index) < segments_.size()) segments_[index]->click();
}

}  // namespace quarn
