#include "settings_ui/CaptionText.hpp"

#include "settings_ui/Style.hpp"

#include <QEvent>

namespace quarn {

namespace {
constexpr int kNoteSideInset = 16;
constexpr int kNoteBottomInset = 10;
}  // namespace

CaptionText::CaptionText(Wrap wrap, QWidget* parent) : QLabel(parent)
{
    setFont(Style::caption());
    Style::makeSecondary(*this);
    if (wrap == Wrap::yes) {
        setWordWrap(true);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    }
}

CaptionText* CaptionText::note(QWidget* parent)
{
    auto* text = new CaptionText(Wrap::yes, parent);
    text->setContentsMargins(kNoteSideInset, 0, kNoteSideInset, kNoteBottomInset);
    return text;
}

void CaptionText::changeEvent(QEvent* event)
{
    // A new palette (light or dark) brings a new text colour to take the secondary strength of.
    if (event->type() == QEvent::PaletteChange && !palette().isBrushSet(QPalette::Active, QPalette::WindowText)) {
        Style::makeSecondary(*this);
    }
    QLabel::changeEvent(event);
}

}  // namespace quarn
