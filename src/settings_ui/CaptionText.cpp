#include "settings_ui/CaptionText.hpp"

#include "settings_ui/Style.hpp"

#include <QApplication>
#include <QEvent>

namespace quarn {

namespace {
constexpr int kNoteSideInset = 16;
constexpr int kNoteBottomInset = 10;
}  // namespace

CaptionText::CaptionText(Wrap wrap, QWidget* parent) : QLabel(parent)
{
    setFont(Style::caption());
    restyle();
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
    QLabel::changeEvent(event);
    // A new palette (light or dark) or a new parent brings a new text colour.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) restyle();
}

void CaptionText::restyle()
{
    if (restyling_) return;
    restyling_ = true;
    QPalette inherited = parentWidget() ? parentWidget()->palette() : QApplication::palette();
    // Only the text colour is its own; every other role still follows the surroundings.
    QPalette own;
    own.setColor(QPalette::WindowText, Style::secondary(inherited.color(QPalette::WindowText)));
    setPalette(own);
    restyling_ = false;
}

}  // namespace quarn
