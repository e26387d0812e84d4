#pragma once

#include <functional>

class QBoxLayout;
class QWidget;

namespace quarn {
class FadeGhost;
}

// Elements that come and go with an opacity transition: inside an animated change
// (`Animation::run`) they fade in, or leave a fading picture of themselves behind; any other
// change shows or hides them at once.
namespace quarn::Fade {

// Shows or hides `widget`, which sits in a box layout. Flipping back while a fade runs carries
// on from the opacity reached, and always ends with the presence asked for last.
void setPresent(QWidget& widget, bool present);

// Leaves a fading picture of `widget` at `index` of `layout` when inside an animated change and
// `widget` is on screen; none otherwise. The caller then hides or deletes `widget`.
FadeGhost* leaveGhost(QWidget& widget, QBoxLayout& layout, int index);

// Makes `change` to `widget` (its text, say); inside an animated change the old look fades out
// over the new one fading in.
void crossFade(QWidget& widget, const std::function<void()>& change);

}  // namespace quarn::Fade
