#pragma once

#include <QLabel>

namespace quarn {

// Small secondary text: the notes under rows (wrapping to as many lines as they need while
// their width follows the card) and the texts at a slider's ends.
class CaptionText : public QLabel {
public:
    enum class Wrap { no, yes };
    explicit CaptionText(Wrap wrap, QWidget* parent = nullptr);

    // A note inset 16 on the left and right and 10 below, as the cards place them.
    static CaptionText* note(QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;

private:
    // Takes the secondary strength of the text colour it would inherit.
    void restyle();

    bool restyling_ = false;
};

}  // namespace quarn
