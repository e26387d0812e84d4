#pragma once

#include <QAbstractButton>

namespace quarn {

// A small on/off switch. `clicked(bool)` reports the user's changes only; `setChecked` from
// code reports nothing, so showing a model's value never writes it back.
class SmallSwitch : public QAbstractButton {
public:
    explicit SmallSwitch(QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace quarn
