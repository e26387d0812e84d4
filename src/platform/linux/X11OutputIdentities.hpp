#pragma once

#include "platform/WindowServer.hpp"
#include "platform/linux/X11DisplayMarks.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

struct _XDisplay;

namespace quarn::linux_desktop {

class RandrScreen;

// What tells the active outputs of an X screen apart, across restarts and processes: each one's
// EDID base block and the mark of a virtual display this program made (X11DisplayMarks). The
// vendor number is the mark's, else the EDID's manufacturer id, else 0; the UUID is derived from
// the EDID's base block of an unmarked output, else from the name the display is listed under,
// so that it survives restarts. Read once per reading of the screen, under the window server's
// lock, inside an X11ErrorScope.
class X11OutputIdentities {
public:
    explicit X11OutputIdentities(const X11DisplayMarks& marks);

    // Reads the identity of every active output of `screen`.
    void read(_XDisplay* x, const RandrScreen& screen);
    void clear() { identities_.clear(); }

    // 0 for an output not read.
    std::uint32_t vendorNumber(DisplayId output) const;
    std::optional<std::string> uuid(DisplayId output, std::string_view name) const;
    // The UUID of a display told by its name alone (a virtual display of this process).
    static std::optional<std::string> uuidOfName(std::string_view name);

    // Whether an output is named like a notebook's panel connector (eDP, LVDS, DSI).
    static bool isBuiltIn(std::string_view outputName);

private:
    struct Identity {
        std::optional<std::array<unsigned char, 128>> edid;  // its EDID's base block
        std::optional<X11DisplayMarks::Mark> mark;
    };

    const X11DisplayMarks& marks_;
    std::map<DisplayId, Identity> identities_;
};

}  // namespace quarn::linux_desktop
