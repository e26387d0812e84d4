#pragma once

#include "base/Rect.hpp"

#include <cstdint>
#include <string>

namespace quarn {

// A display's physical form, which decides how much its stand adds below it.
enum class DisplayForm {
    laptop,    // built in, and the machine has an internal battery
    allInOne,  // built in, no internal battery
    external,  // not built in
};

// One active physical display as the arrangement sees it.
struct DisplayInfo {
    std::uint32_t id = 0;
    // The persistent UUID text, or the decimal id when the window server gives none.
    std::string uuid;
    // Global display coordinates, y growing downwards.
    Rect bounds;
    bool isMain = false;
    DisplayForm form = DisplayForm::external;

    friend bool operator==(const DisplayInfo&, const DisplayInfo&) = default;
};

}  // namespace quarn
