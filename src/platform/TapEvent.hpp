#pragma once

#include "base/Point.hpp"
#include "platform/EventFlags.hpp"

#include <cstdint>

namespace quarn {

// The kinds of event that pass through the event tap, with the numbers the tapped stream gives
// them. The last two are not input: the desktop reports with them that it disabled the tap.
enum class TapEventType : std::uint32_t {
    leftMouseDown = 1,
    leftMouseUp = 2,
    rightMouseDown = 3,
    rightMouseUp = 4,
    mouseMoved = 5,
    leftMouseDragged = 6,
    rightMouseDragged = 7,
    keyDown = 10,
    keyUp = 11,
    flagsChanged = 12,
    scrollWheel = 22,
    otherMouseDown = 25,
    otherMouseUp = 26,
    otherMouseDragged = 27,
    tapDisabledByTimeout = 0xFFFFFFFE,
    tapDisabledByUserInput = 0xFFFFFFFF,
};

// The bit of an event mask that selects `type`.
constexpr std::uint64_t tapEventBit(TapEventType type)
{
    return std::uint64_t{1} << static_cast<std::uint32_t>(type);
}

// Whether events of `type` move the pointer (with or without a button held).
constexpr bool isMove(TapEventType type)
{
    return type == TapEventType::mouseMoved || type == TapEventType::leftMouseDragged ||
           type == TapEventType::rightMouseDragged || type == TapEventType::otherMouseDragged;
}

// Scroll phases of a continuous (trackpad) scroll.
enum class ScrollPhase : std::uint32_t {
    none = 0,
    began = 1,
    changed = 2,
    ended = 4,
    cancelled = 8,
    mayBegin = 128,
};

// One tapped event with the fields its readers use; fields that do not apply to its type are 0.
struct TapEvent {
    TapEventType type = TapEventType::mouseMoved;
    // Where the cursor was: global display coordinates, y downwards.
    Point location;
    EventFlags flags = 0;

    // Mouse movement of this event, before the cursor was clamped to the displays.
    double deltaX = 0;
    double deltaY = 0;
    // 0 left, 1 right, 2 middle, 3 and 4 the side buttons, and so on.
    int buttonNumber = 0;
    std::int64_t clickState = 0;

    // A Mac virtual key code (for flagsChanged, the modifier key that changed).
    std::uint16_t keyCode = 0;
    bool autorepeat = false;

    // A continuous scroll (trackpad, in points) rather than wheel lines.
    bool scrollContinuous = false;
    // Wheel lines, possibly fractional: vertical positive upwards, horizontal positive leftwards.
    double scrollLinesVertical = 0;
    double scrollLinesHorizontal = 0;
    // The same scroll in points, for continuous scrolls.
    double scrollPointsVertical = 0;
    double scrollPointsHorizontal = 0;
    ScrollPhase scrollPhase = ScrollPhase::none;
    // Not 0 while the scroll coasts on after the fingers lifted.
    std::uint32_t momentumPhase = 0;
};

}  // namespace quarn
