#pragma once

#include <QWidget>

class QVBoxLayout;

namespace quarn {

// A rounded panel (radius 12) faintly filled with the text colour, holding a column of rows
// without spacing. It draws no separators: callers put dividers between rows.
class Card : public QWidget {
public:
    explicit Card(QWidget* parent = nullptr);

    void add(QWidget* child);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* column_;
};

}  // namespace quarn
