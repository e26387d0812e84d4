#pragma once

#include <QWidget>

class QLabel;

namespace quarn {

class Card;

// A titled card: the title in the headline font, inset 16 on the leading edge, 8 above the card.
class Section : public QWidget {
public:
    explicit Section(QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const;
    Card& card() { return *card_; }

private:
    QLabel* title_;
    Card* card_;
};

}  // namespace quarn
