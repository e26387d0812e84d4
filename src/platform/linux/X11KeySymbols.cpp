/*
 * Translates Mac virtual key codes into X keysyms by lookup in a fixed table, and lists the
 * modifier flags with the keysyms of their two keys. Nothing here talks to an X server: a keysym
 * names a symbol, so a caller that needs an X keycode must still find it in the server's keyboard
 * mapping.
 */
#include "platform/linux/X11KeySymbols.hpp"

#include <X11/X.h>
#include <X11/XF86keysym.h>
#include <X11/keysym.h>

#include <unordered_map>

namespace quarn::linux_desktop::X11KeySymbols {

namespace {

// Built on the first call and shared by later ones; C++ makes that first initialisation safe
// between threads, and nothing changes the map afterwards.
const std::unordered_map<std::uint16_t, KeySym>& table()
{
    // The codes follow key positions and not any alphabetical or numeric order: 122 is F1, 120 is
    // F2 and 99 is F3. Each code may appear once, since the map keeps a single entry for a
    // repeated key without any diagnostic.
    static const std::unordered_map<std::uint16_t, KeySym> keys = {
        // Letters, digits and punctuation where the ANSI layout has them.
        {0, XK_a},
        {1, XK_s},
        {2, XK_d},
        {3, XK_f},
        {4, XK_h},
        {5, XK_g},
        {6, XK_z},
        {7, XK_x},
        {8, XK_c},
        {9, XK_v},
        {10, XK_less},
        {11, XK_b},
        {12, XK_q},
        {13, XK_w},
        {14, XK_e},
        {15, XK_r},
        {16, XK_y},
        {17, XK_t},
        {18, XK_1},
        {19, XK_2},
        {20, XK_3},
        {21, XK_4},
        {22, XK_6},
        {23, XK_5},
        {24, XK_equal},
        {25, XK_9},
        {26, XK_7},
        {27, XK_minus},
        {28, XK_8},
        {29, XK_0},
        {30, XK_bracketright},
        {31, XK_o},
        {32, XK_u},
        {33, XK_bracketleft},
        {34, XK_i},
        {35, XK_p},
        {36, XK_Return},
        {37, XK_l},
        {38, XK_j},
        {39, XK_apostrophe},
        {40, XK_k},
        {41, XK_semicolon},
        {42, XK_backslash},
        {43, XK_comma},
        {44, XK_slash},
        {45, XK_n},
        {46, XK_m},
        {47, XK_period},
        {48, XK_Tab},
        {49, XK_space},
        {50, XK_grave},
        {51, XK_BackSpace},
        {53, XK_Escape},
        // Modifiers and locks.
        {54, XK_Super_R},
        {55, XK_Super_L},
        {56, XK_Shift_L},
        {57, XK_Caps_Lock},
        {58, XK_Alt_L},
        {59, XK_Control_L},
        {60, XK_Shift_R},
        {61, XK_Alt_R},
        {62, XK_Control_R},
        // Keypad; Clear sits where a PC keypad has Num Lock.
        {65, XK_KP_Decimal},
        {67, XK_KP_Multiply},
        {69, XK_KP_Add},
        {71, XK_Num_Lock},
        {75, XK_KP_Divide},
        {76, XK_KP_Enter},
        {78, XK_KP_Subtract},
        {81, XK_KP_Equal},
        {82, XK_KP_0},
        {83, XK_KP_1},
        {84, XK_KP_2},
        {85, XK_KP_3},
        {86, XK_KP_4},
        {87, XK_KP_5},
        {88, XK_KP_6},
        {89, XK_KP_7},
        {91, XK_KP_8},
        {92, XK_KP_9},
        {95, XK_KP_Separator},
        // Sound keys.
        {72, XF86XK_AudioRaiseVolume},
        {73, XF86XK_AudioLowerVolume},
        {74, XF86XK_AudioMute},
        // Function keys.
        {122, XK_F1},
        {120, XK_F2},
        {99, XK_F3},
        {118, XK_F4},
        {96, XK_F5},
        {97, XK_F6},
        {98, XK_F7},
        {100, XK_F8},
        {101, XK_F9},
        {109, XK_F10},
        {103, XK_F11},
        {111, XK_F12},
        {105, XK_F13},
        {107, XK_F14},
        {113, XK_F15},
        {106, XK_F16},
        {64, XK_F17},
        {79, XK_F18},
        {80, XK_F19},
        {90, XK_F20},
        // Navigation; Help sits where a PC keyboard has Insert.
        {114, XK_Insert},
        {115, XK_Home},
        {116, XK_Prior},
        {117, XK_Delete},
        {119, XK_End},
        {121, XK_Next},
        {123, XK_Left},
        {124, XK_Right},
        {125, XK_Down},
        {126, XK_Up},
        {110, XK_Menu},
        // JIS keys.
        {93, XK_yen},
        {94, XK_underscore},
        {102, XK_Eisu_toggle},
        {104, XK_Hiragana_Katakana},
    };
    return keys;
}

}  // namespace

// Code 0 is a real key (the letter A), so a miss is told by an empty optional and not by a zero.
// Code 122 gives XK_F1, while 63 is not in the table and gives none.
std::optional<unsigned long> forKeyCode(std::uint16_t keyCode)
{
    auto it = table().find(keyCode);
    if (it == table().end()) return std::nullopt;
    return it->second;
}

const std::array<Modifier, 4>& modifiers()
{
    // Each flag is a single bit, so it can be tested in a combined mask on its own. Both keysyms
    // have the same type, so swapping left and right would still compile. The same eight keysyms
    // appear in the table above, under codes 54 to 56 and 58 to 62.
    static const std::array<Modifier, 4> list = {{
        {0x20000, XK_Shift_L, XK_Shift_R},
        {0x40000, XK_Control_L, XK_Control_R},
        {0x80000, XK_Alt_L, XK_Alt_R},
        {0x100000, XK_Super_L, XK_Super_R},
    }};
    return list;
}

}  // namespace quarn::linux_desktop::X11KeySymbols
