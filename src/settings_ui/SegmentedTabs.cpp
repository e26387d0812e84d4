/*
 * Builds a row of checkable buttons over a painted track and reports the user's choice. An
 * exclusive button group keeps at most one segment checked and holds the current index, since each
 * button's id is its position. Clicks, and choose() which clicks for the caller, reach `onChoose`
 * through the group; setCurrent() only checks a button and so stays silent. setOptions() has to
 * come first, because it makes the segments.
 */
#include "settings_ui/SegmentedTabs.hpp"

#include "settings_ui/Style.hpp"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace quarn {

namespace {

constexpr double kRadius = 7;
// Room around a segment's title, and between the track and the chosen segment's fill.
constexpr int kTitleSideInset = 14;
constexpr int kTitleVerticalInset = 6;
constexpr int kMinimumHeight = 28;
constexpr double kFillInset = 2;
constexpr double kTrackBorderOpacity = 0.25;
constexpr double kHoverOpacity = 0.06;

// One segment: its title, on the highlight colour while chosen.
class Segment : public QAbstractButton {
public:
    explicit Segment(QWidget* parent) : QAbstractButton(parent)
    {
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        // Repaints the segment when the pointer enters or leaves, which the hover fill in
        // paintEvent() depends on.
        setAttribute(Qt::WA_Hover);
    }

    QSize sizeHint() const override
    {
        QFontMetrics metrics = fontMetrics();
        // A title 40 wide and 17 high gives 40 + 28 = 68 by max(28, 17 + 12) = 29.
        return {metrics.horizontalAdvance(text()) + 2 * kTitleSideInset,
                std::max(kMinimumHeight, metrics.height() + 2 * kTitleVerticalInset)};
    }
    // The same as the ideal size, so that a layout cannot squeeze a segment until its title is
    // cut.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QRectF fill = QRectF(rect()).adjusted(kFillInset, kFillInset, -kFillInset, -kFillInset);
        // Taking the inset off the radius, 7 - 2 = 5, keeps the fill's corners concentric with the
        // track's.
        double radius = kRadius - kFillInset;
        if (isChecked()) {
            QPainterPath path;
            path.addRoundedRect(fill, radius, radius);
            painter.fillPath(path, palette().color(QPalette::Highlight));
        } else if (underMouse()) {
            QPainterPath path;
            path.addRoundedRect(fill, radius, radius);
            painter.fillPath(path, Style::primary(*this, kHoverOpacity));
        }
        // The chosen segment is filled with the highlight: its ring is drawn inside the fill,
        // in the highlighted text's colour.
        if (isChecked()) {
            // The ring lies 2 + 1.5 = 3.5 inside the segment, which leaves a corner radius of 7 -
            // 3.5 = 3.5.
            const double inset = kFillInset + 1.5;
            Style::drawFocusRing(painter, *this, QRectF(rect()).adjusted(inset, inset, -inset, -inset), kRadius - inset,
                                 QPalette::HighlightedText);
        } else {
            Style::drawFocusRing(painter, *this, rect(), kRadius);
        }
        painter.setPen(isChecked() ? palette().color(QPalette::HighlightedText) : Style::primary(*this));
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
};

}  // namespace

SegmentedTabs::SegmentedTabs(QWidget* parent) : QWidget(parent), group_(new QButtonGroup(this))
{
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(0);
    group_->setExclusive(true);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // idClicked follows clicks only, not setChecked(), so showing a model's value does not report
    // it back as a choice. A click on the segment already chosen is reported too.
    connect(group_, &QButtonGroup::idClicked, this, [this](int id) {
        if (onChoose) onChoose(id);
    });
}

void SegmentedTabs::setOptions(const QStringList& titles)
{
    // Existing segments are kept and only retitled, so a change of language leaves the choice and
    // the keyboard focus where they were.
    while (segments_.size() < static_cast<size_t>(titles.size())) {
        auto* segment = new Segment(this);
        // The id equals the index in segments_; current() and `onChoose` rely on this.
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
    // An index out of range leaves the present choice as it is. Checking one segment unchecks the
    // other through the group.
    if (index >= 0 && static_cast<size_t>(index) < segments_.size()) segments_[index]->setChecked(true);
}

int SegmentedTabs::current() const
{
    // -1 while no segment is checked.
    return group_->checkedId();
}

void SegmentedTabs::choose(int index)
{
    // Goes through the button's own click, so the segment is checked before `onChoose` hears of
    // it, and a disabled segment does nothing.
    if (index >= 0 && static_cast<size_t>(index) < segments_.size()) segments_[index]->click();
}

void SegmentedTabs::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inward puts the middle of the 1 wide border on pixel centres, so it stays sharp
    // and within the widget.
    QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(Style::primary(*this, kTrackBorderOpacity), 1));
    painter.setBrush(Style::quaternary(*this));
    painter.drawRoundedRect(track, kRadius, kRadius);
}

}  // namespace quarn
