#pragma once

#include "settings_ui/Row.hpp"

#include <functional>

class QSlider;

namespace quarn {

class CaptionText;

// A row whose control is a continuous slider between two end texts, 260 wide (narrower in a
// narrow window). The slider works on a closed range of doubles; its ends give the range's ends
// exactly.
class SliderRow : public Row {
public:
    SliderRow(double low, double high, QWidget* parent = nullptr);

    void setEndTexts(const QString& low, const QString& high);
    // Shows `value`, at the nearer end when it lies outside the range (or is not a number:
    // then at the low end). Tells nothing.
    void setValue(double value);
    double value() const;
    QSlider& slider() { return *slider_; }

    // Each value the user moves the slider to.
    std::function<void(double)> onChange;

private:
    SliderRow(QWidget* control, double low, double high, QWidget* parent);

    double low_;
    double high_;
    QSlider* slider_;
    CaptionText* lowText_;
    CaptionText* highText_;
};

}  // namespace quarn
