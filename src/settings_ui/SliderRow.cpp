#include "settings_ui/SliderRow.hpp"

#include "settings_ui/CaptionText.hpp"
#include "settings_ui/SettingSlider.hpp"

#include <QHBoxLayout>
#include <QSignalBlocker>

#include <cmath>

namespace quarn {

namespace {
constexpr int kControlWidth = 260;
// In a narrow window the slider gives up room first, down to this width of the whole control.
constexpr int kNarrowestControl = 170;
constexpr int kSpacing = 6;
// Positions of the slider; fine enough to look continuous.
constexpr int kSteps = 1000;

// The end texts and the slider: 260 wide where the row has room, narrower where it has not.
class SliderControl : public QWidget {
public:
    SliderControl()
    {
        setMinimumWidth(kNarrowestControl);
        setMaximumWidth(kControlWidth);
    }
    QSize sizeHint() const override { return {kControlWidth, QWidget::sizeHint().height()}; }
};

}  // namespace

SliderRow::SliderRow(double low, double high, QWidget* parent) : SliderRow(new SliderControl, low, high, parent)
{}

SliderRow::SliderRow(QWidget* control, double low, double high, QWidget* parent)
    : Row(control, parent),
      low_(low),
      high_(high),
      slider_(new SettingSlider(control)),
      lowText_(new CaptionText(CaptionText::Wrap::no, control)),
      highText_(new CaptionText(CaptionText::Wrap::no, control))
{
    auto* line = new QHBoxLayout(control);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(kSpacing);
    line->addWidget(lowText_, 0, Qt::AlignVCenter);
    line->addWidget(slider_, 1, Qt::AlignVCenter);
    line->addWidget(highText_, 0, Qt::AlignVCenter);
    slider_->setRange(0, kSteps);
    QObject::connect(slider_, &QSlider::valueChanged, this, [this](int position) {
        if (!onChange) return;
        if (position <= 0) {
            onChange(low_);
        } else if (position >= kSteps) {
            onChange(high_);
        } else {
            onChange(low_ + (high_ - low_) * position / kSteps);
        }
    });
}

void SliderRow::setEndTexts(const QString& low, const QString& high)
{
    lowText_->setText(low);
    highText_->setText(high);
}

void SliderRow::setValue(double value)
{
    double fraction = std::isnan(value) ? 0 : std::clamp((value - low_) / (high_ - low_), 0.0, 1.0);
    QSignalBlocker quiet(slider_);
    slider_->setValue(static_cast<int>(std::lround(fraction * kSteps)));
}

double SliderRow::value() const
{
    return low_ + (high_ - low_) * slider_->value() / kSteps;
}

}  // namespace quarn
