#include "model/Hotkey.hpp"

#include "model/KeyMap.hpp"

namespace quarn {

std::string Hotkey::display() const
{
    const struct {
        EventFlags flag;
        const char* glyph;
    } glyphs[] = {
        {0x40000, "⌃"},   // control
        {0x80000, "⌥"},   // option
        {0x20000, "⇧"},   // shift
        {0x100000, "⌘"},  // command
    };
    std::string text;
    for (const auto& g : glyphs) {
        if (modifiers & g.flag) text += g.glyph;
    }
    return text + KeyMap::name(keyCode);
}

}  // namespace quarn
