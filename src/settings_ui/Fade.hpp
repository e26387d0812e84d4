#pragma once

class QWidget;

namespace quarn::Fade {

// Shows or hides `widget`; a widget that appears fades in over 0.25 s with an ease-out curve.
// Hiding is at once, so what the window shows always follows the model.
void setPresent(QWidget& widget, bool present);

}  // namespace quarn::Fade
