/*
 * Turns a raw byte into its message code by searching a fixed list; a byte that matches no entry,
 * such as 0x04, gives nullopt.
 */
#include "dongle/Msg.hpp"

#include <array>

namespace quarn {

std::optional<Msg> msgFromRaw(std::uint8_t code)
{
    static constexpr std::array kAll = {Msg::mouseMove, Msg::buttons,    Msg::scroll,     Msg::keys,
                                        Msg::home,      Msg::showKeyboard, Msg::modeChange, Msg::ping,
                                        Msg::pong,      Msg::phoneModel, Msg::clearBonds};
    for (Msg msg : kAll) {
        if (rawValue(msg) == code) return msg;
    }
    return std::nullopt;
}

}  // namespace quarn
