#include "platform/linux/XKeyMap.hpp"

#include <array>
#include <utility>

namespace quarn::XKeyMap {

namespace {

constexpr EventFlags kShift = 0x20000;
constexpr EventFlags kControl = 0x40000;
constexpr EventFlags kOption = 0x80000;
constexpr EventFlags kCommand = 0x100000;
constexpr EventFlags kAlphaShift = 0x10000;

// (X key code, Mac key code), by position on the keyboard. Keys without a Mac counterpart
// (Print, Scroll Lock, Pause, the PC Japanese conversion keys Katakana/Hiragana/Zenkaku) are
// not listed.
constexpr std::array<std::pair<unsigned, std::uint16_t>, 116> kPairs = {{
    {9, 53},  // Escape
    {10, 18},   {11, 19},   {12, 20},   {13, 21},   {14, 23},   {15, 22},   {16, 26},
    {17, 28},   {18, 25},   {19, 29},  // 1 to 9, 0
    {20, 27},   {21, 24},              // minus, equals
    {22, 51},                          // Backspace
    {23, 48},                          // Tab
    {24, 12},   {25, 13},   {26, 14},   {27, 15},   {28, 17},   {29, 16},   {30, 32},
    {31, 34},   {32, 31},   {33, 35},  // Q W E R T Y U I O P
    {34, 33},   {35, 30},              // brackets
    {36, 36},                          // Return
    {37, 59},                          // left Control
    {38, 0},    {39, 1},    {40, 2},    {41, 3},    {42, 5},    {43, 4},    {44, 38},
    {45, 40},   {46, 37},                                                              // A S D F G H J K L
    {47, 41},   {48, 39},   {49, 50},                                                  // semicolon, quote, grave
    {50, 56},                                                                          // left Shift
    {51, 42},                                                                          // backslash
    {52, 6},    {53, 7},    {54, 8},    {55, 9},    {56, 11},   {57, 45},   {58, 46},  // Z X C V B N M
    {59, 43},   {60, 47},   {61, 44},                                                  // comma, period, slash
    {62, 60},                                                                          // right Shift
    {63, 67},                                                                          // keypad multiply
    {64, 58},                                                                          // left Alt: Option
    {65, 49},                                                                          // Space
    {66, 57},                                                                          // Caps Lock
    {67, 122},  {68, 120},  {69, 99},   {70, 118},  {71, 96},   {72, 97},   {73, 98},
    {74, 100},  {75, 101},  {76, 109},  // F1 to F10
    {77, 71},                           // Num Lock, where the Mac keypad has Clear
    {79, 89},   {80, 91},   {81, 92},   {82, 78},   {83, 86},   {84, 87},   {85, 88},
    {86, 69},   {87, 83},   {88, 84},   {89, 85},   {90, 82},   {91, 65},  // keypad
    {94, 10},                                                              // ISO key beside left Shift
    {95, 103},  {96, 111},                                                 // F11, F12
    {97, 94},                                                              // JIS Ro
    {100, 104},  // Henkan, where the Mac JIS keyboard has Kana
    {102, 102},  // Muhenkan, where the Mac JIS keyboard has Eisu
    {103, 95},   // JIS keypad comma
    {104, 76},   // keypad Enter
    {105, 62},   // right Control
    {106, 75},   // keypad divide
    {108, 61},   // right Alt: Option
    {110, 115}, {111, 126}, {112, 116}, {113, 123}, {114, 124}, {115, 119}, {116, 125},
    {117, 121},  // Home, Up, Page Up, Left, Right, End, Down, Page Down
    {118, 114},  // Insert, where the Mac has Help
    {119, 117},  // Delete (forward)
    {125, 81},   // keypad equals
    {132, 93},   // JIS Yen
    {133, 55},   // left Super: Command
    {134, 54},   // right Super: Command
    {135, 110},  // Menu
    {191, 105}, {192, 107}, {193, 113}, {194, 106}, {195, 64},  {196, 79},  {197, 80},
    {198, 90},  // F13 to F20
}};

}  // namespace

std::optional<std::uint16_t> macKeyCode(unsigned xKeyCode)
{
    for (const auto& [x, mac] : kPairs) {
        if (x == xKeyCode) return mac;
    }
    return std::nullopt;
}

std::optional<unsigned> xKeyCode(std::uint16_t macKeyCode)
{
    for (const auto& [x, mac] : kPairs) {
        if (mac == macKeyCode) return x;
    }
    return std::nullopt;
}

EventFlags heldModifierFlags(std::uint16_t macKeyCode)
{
    switch (macKeyCode) {
    case 56: return kShift | 0x0002;
    case 60: return kShift | 0x0004;
    case 59: return kControl | 0x0001;
    case 62: return kControl | 0x2000;
    case 58: return kOption | 0x0020;
    case 61: return kOption | 0x0040;
    case 55: return kCommand | 0x0008;
    case 54: return kCommand | 0x0010;
    default: return 0;
    }
}

bool isModifierKey(std::uint16_t macKeyCode)
{
    return macKeyCode >= 54 && macKeyCode <= 63;
}

EventFlags flagsFromState(unsigned xState)
{
    EventFlags flags = 0;
    if (xState & kShiftMask) flags |= kShift;
    if (xState & kLockMask) flags |= kAlphaShift;
    if (xState & kControlMask) flags |= kControl;
    if (xState & kMod1Mask) flags |= kOption;
    if (xState & kMod4Mask) flags |= kCommand;
    return flags;
}

unsigned stateFromFlags(EventFlags flags)
{
    unsigned state = 0;
    if (flags & kShift) state |= kShiftMask;
    if (flags & kAlphaShift) state |= kLockMask;
    if (flags & kControl) state |= kControlMask;
    if (flags & kOption) state |= kMod1Mask;
    if (flags & kCommand) state |= kMod4Mask;
    return state;
}

}  // namespace quarn::XKeyMap
