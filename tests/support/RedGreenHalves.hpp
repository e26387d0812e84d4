#pragma once

#include "base/Rect.hpp"
#include "support/VideoDecoder.hpp"

struct _XDisplay;

namespace quarn::testing {

// A picture that a test draws on an X screen and then looks for in the video a phone decodes:
// red over the left half of an area, green over the right half.

// Draws it over `area` (root coordinates) of the screen of `x`, and waits until the server has.
void drawRedGreenHalves(_XDisplay* x, const Rect& area);

// Whether `picture` shows it over its whole width: red a quarter of the way across and green
// three quarters of the way, halfway down, within what the encoder may change.
bool showsRedGreenHalves(const DecodedPicture& picture);

}  // namespace quarn::testing
