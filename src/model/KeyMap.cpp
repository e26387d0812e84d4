#include "model/KeyMap.hpp"

#include "base/L10n.hpp"

#include <array>
#include <map>

namespace quarn::KeyMap {

namespace {

// Letters A to Z, then digits 1 to 9 and 0, in the order of their usages.
constexpr std::array<std::uint16_t, 26> kLetterKeyCodes = {0,  11, 8,  2,  14, 3, 5,  4,  34, 38, 40, 37, 46,
                                                           45, 31, 35, 12, 15, 1, 17, 32, 9,  13, 7,  16, 6};
constexpr std::array<std::uint16_t, 10> kDigitKeyCodes = {18, 19, 20, 21, 23, 22, 26, 28, 25, 29};
constexpr std::array<std::uint16_t, 12> kFunctionKeyCodes = {122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111};
constexpr std::array<std::uint16_t, 8> kF13ToF20KeyCodes = {105, 107, 113, 106, 64, 79, 80, 90};
constexpr std::array<std::uint16_t, 9> kKeypadDigitKeyCodes = {83, 84, 85, 86, 87, 88, 89, 91, 92};

constexpr std::uint8_t kUsageA = 0x04;
constexpr std::uint8_t kUsage1 = 0x1E;
constexpr std::uint8_t kUsageF1 = 0x3A;
constexpr std::uint8_t kUsageF13 = 0x68;
constexpr std::uint8_t kUsageKeypad1 = 0x59;

constexpr EventFlags kShiftFlag = 0x20000;
constexpr EventFlags kControlFlag = 0x40000;
constexpr EventFlags kOptionFlag = 0x80000;
constexpr EventFlags kCommandFlag = 0x100000;

template <std::size_t N>
void addRun(std::unordered_map<std::uint16_t, std::uint8_t>& table, const std::array<std::uint16_t, N>& codes,
            std::uint8_t firstUsage)
{
    for (std::size_t i = 0; i < N; ++i) table[codes[i]] = static_cast<std::uint8_t>(firstUsage + i);
}

std::unordered_map<std::uint16_t, std::uint8_t> buildUsage()
{
    std::unordered_map<std::uint16_t, std::uint8_t> table;
    addRun(table, kLetterKeyCodes, kUsageA);
    addRun(table, kDigitKeyCodes, kUsage1);
    addRun(table, kFunctionKeyCodes, kUsageF1);
    addRun(table, kF13ToF20KeyCodes, kUsageF13);
    addRun(table, kKeypadDigitKeyCodes, kUsageKeypad1);
    const std::pair<std::uint16_t, std::uint8_t> singles[] = {
        {36, 0x28},                                          // Return
        {53, 0x29},                                          // Escape
        {51, 0x2A},                                          // Delete (backspace)
        {48, 0x2B},                                          // Tab
        {49, 0x2C},                                          // Space
        {27, 0x2D},  {24, 0x2E},                             // minus, equals
        {33, 0x2F},  {30, 0x30},                             // brackets
        {42, 0x32},                                          // backslash (the non-US usage 0x31 is not used)
        {41, 0x33},  {39, 0x34},  {50, 0x35},                // semicolon, quote, grave accent
        {43, 0x36},  {47, 0x37},  {44, 0x38},                // comma, period, slash
        {114, 0x49},                                         // Help as Insert
        {115, 0x4A}, {116, 0x4B},                            // Home, Page Up
        {117, 0x4C},                                         // Forward Delete
        {119, 0x4D}, {121, 0x4E},                            // End, Page Down
        {124, 0x4F}, {123, 0x50}, {125, 0x51}, {126, 0x52},  // arrows: right, left, down, up
        {71, 0x53},                                          // keypad Clear
        {75, 0x54},  {67, 0x55},  {78, 0x56},  {69, 0x57},  {76, 0x58},  // keypad / * - + Enter
        {82, 0x62},  {65, 0x63},                                         // keypad 0, decimal point
        {81, 0x67},                                                      // keypad equals
        {10, 0x64},                                                      // ISO section
        {110, 0x65},                                                     // application menu key
        {93, 0x89},                                                      // JIS Yen
        {94, 0x87},                                                      // JIS underscore (Ro)
        {95, 0x85},                                                      // JIS keypad comma
        {102, 0x91},                                                     // JIS Eisu (LANG2)
        {104, 0x90},                                                     // JIS Kana (LANG1)
    };
    for (const auto& [code, usage] : singles) table[code] = usage;
    return table;
}

std::map<std::uint16_t, std::string> buildNames()
{
    std::map<std::uint16_t, std::string> names;
    for (std::size_t i = 0; i < kLetterKeyCodes.size(); ++i) {
        names[kLetterKeyCodes[i]] = std::string(1, static_cast<char>('A' + i));
    }
    for (std::size_t i = 0; i < kDigitKeyCodes.size(); ++i) {
        names[kDigitKeyCodes[i]] = std::string(1, static_cast<char>('0' + (i + 1) % 10));
    }
    for (std::size_t i = 0; i < kFunctionKeyCodes.size(); ++i) {
        names[kFunctionKeyCodes[i]] = "F" + std::to_string(i + 1);
    }
    names[49] = "Space";
    names[53] = "Esc";
    names[36] = "Return";
    names[48] = "Tab";
    names[123] = "←";
    names[124] = "→";
    names[125] = "↓";
    names[126] = "↑";
    return names;
}

}  // namespace

const std::unordered_map<std::uint16_t, std::uint8_t>& usage()
{
    static const auto table = buildUsage();
    return table;
}

const std::vector<std::pair<EventFlags, std::uint8_t>>& deviceModifierBits()
{
    static const std::vector<std::pair<EventFlags, std::uint8_t>> bits = {
        {0x0001, 0x01},  // left control
        {0x0002, 0x02},  // left shift
        {0x0020, 0x04},  // left option
        {0x0008, 0x08},  // left command
        {0x2000, 0x10},  // right control
        {0x0004, 0x20},  // right shift
        {0x0040, 0x40},  // right option
        {0x0010, 0x80},  // right command
    };
    return bits;
}

std::uint8_t modifiers(EventFlags flags)
{
    std::uint8_t m = 0;
    for (const auto& [flagBit, hidBit] : deviceModifierBits()) {
        if (flags & flagBit) m |= hidBit;
    }
    // Each generic flag, when neither side's bit is already set, counts as the left-hand key.
    const struct {
        EventFlags generic;
        std::uint8_t bothSides;
        std::uint8_t left;
    } generics[] = {
        {kControlFlag, 0x11, 0x01},
        {kShiftFlag, 0x22, 0x02},
        {kOptionFlag, 0x44, 0x04},
        {kCommandFlag, 0x88, 0x08},
    };
    for (const auto& g : generics) {
        if ((flags & g.generic) && !(m & g.bothSides)) m |= g.left;
    }
    return m;
}

std::string name(std::uint16_t keyCode)
{
    auto names = buildNames();
    if (auto it = names.find(keyCode); it != names.end()) return it->second;
    return L10n::format("key.code %lld", {static_cast<long long>(keyCode)});
}

}  // namespace quarn::KeyMap
