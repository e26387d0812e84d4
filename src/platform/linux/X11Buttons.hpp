#pragma once

// X's pointer buttons (core protocol numbers): 1 left, 2 middle, 3 right, 4 to 7 the wheels (up,
// down, left, right), 8 and 9 back and forward.
namespace quarn::linux_desktop::X11Buttons {

inline constexpr unsigned kLeft = 1;
inline constexpr unsigned kMiddle = 2;
inline constexpr unsigned kRight = 3;
inline constexpr unsigned kWheelUp = 4;
inline constexpr unsigned kWheelDown = 5;
inline constexpr unsigned kWheelLeft = 6;
inline constexpr unsigned kWheelRight = 7;

}  // namespace quarn::linux_desktop::X11Buttons
