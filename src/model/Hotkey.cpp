/*
 * Builds a shortcut's text by testing its flags in table order, so the rows set the order of the
 * names: 0x140000 with key code 2 gives "Ctrl+Super+D".
 */
#include "model/Hotkey.hpp"

#include "model/KeyMap.hpp"

namespace quarn {

std::string Hotkey::display() const
{
    const struct {
        EventFlags flag;
        const char* name;
    } names[] = {
        {0x40000, "Ctrl"},
        {0x80000, "Alt"},  // option
        {0x20000, "Shift"},
        {0x100000, "Super"},  // command
    };
    std::string text;
    for (const auto& n : names) {
        if (modifiers & n.flag) text += std::string(n.name) + "+";
    }
    return text + KeyMap::name(keyCode);
}

}  // namespace quarn
