#pragma once

#include <QWidget>

namespace quarn {

// A thin horizontal separator between rows, inset 16 on the left and right.
class Divider : public QWidget {
public:
    explicit Divider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace quarn
