#pragma once

#include <optional>
#include <string_view>

struct _XDisplay;

namespace quarn::linux_desktop::X11DesktopScale {

// The dots per inch of a desktop at scale 1.
inline constexpr double kBaseDpi = 96;
inline constexpr int kLargestScale = 2;

// The desktop's scale for its dots per inch: the ratio to 96 taken to the nearest whole number
// (halves up: 144 dpi is scale 2), 1 to 2; 1 without a sound value.
int fromDpi(std::optional<double> dpi);

// The value of "Xft.dpi" in a resource database's text (the root's RESOURCE_MANAGER), the
// last one given; none when it is not there or not a number.
std::optional<double> resourceDpi(std::string_view resources);

// The scale of the desktop on the display's default screen now: from the settings manager's
// "Xft/DPI" (dots per inch × 1024) where one runs and gives it, else from the "Xft.dpi"
// resource, else 1. The caller serialises its use of `display` and catches protocol errors.
int read(_XDisplay* display);

}  // namespace quarn::linux_desktop::X11DesktopScale
