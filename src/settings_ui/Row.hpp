#pragma once

#include <QWidget>

class QLabel;

namespace quarn {

// One row of a card: the title, a flexible gap of at least 16, and the control; inset 16 on
// both sides and at least 40 high.
class Row : public QWidget {
public:
    Row(QWidget* control, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const;

private:
    QLabel* title_;
};

}  // namespace quarn
