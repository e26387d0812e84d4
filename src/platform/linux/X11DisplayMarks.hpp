#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

struct _XDisplay;

namespace quarn::linux_desktop {

// The mark that tells the outputs and monitor regions this program made into virtual displays
// from physical displays: for any process of the program, and after a run that ended without
// removing its display (a crash, a kill).
//
// Each connection that makes virtual displays owns an unmapped window carrying the mark itself,
// with a random token (X gives a new connection the window ids of one that closed). An output
// made a virtual display carries the mark as an output property that names that window, its
// token and the vendor number the display stands for; it keeps it when the display goes, so
// that the output is known as the program's own and reused. An output given back cleanly loses
// the mark and carries a note that it was (`_QUARN_GIVEN_BACK`): the driver may go on calling it
// connected because of this program, and it is reused while off, but it is never again taken
// for one of the program's displays nor switched off when the user turns it on. A monitor region is named
// "QUARN-<n>", the lowest n not in use (X never frees an atom, so the names stay few), and the
// root window carries its mark under the same name. The window goes with its connection: a mark
// whose window is gone was left behind by a run that is over.
//
// Called under the connection's lock, inside an X11ErrorScope; a window that may be gone is
// looked at in a scope of its own.
class X11DisplayMarks {
public:
    struct Mark {
        std::uint32_t vendorNumber = 0;
        // The connection that made the display is open (this one or another process's).
        bool ownerAlive = false;
    };

    // For a connection opened afresh: makes its window. False when the server refused.
    bool open(_XDisplay* x);

    void markOutput(_XDisplay* x, unsigned long output, std::uint32_t vendorNumber) const;
    std::optional<Mark> outputMark(_XDisplay* x, unsigned long output) const;
    // Whether the output carries the mark of any run, without a connection's own window: one of
    // the program's displays, never the user's.
    static bool marksOutput(_XDisplay* x, unsigned long output);
    // Clears the output's mark and notes that it was given back.
    void giveBackOutput(_XDisplay* x, unsigned long output) const;
    // Whether the output was given back (cleanly, or reclaimed from a run that is over).
    bool givenBack(_XDisplay* x, unsigned long output) const;

    // The name atom for a new monitor region: the first "QUARN-<n>" not among `taken`.
    unsigned long freeMonitorName(_XDisplay* x, const std::vector<unsigned long>& taken);
    // Whether a monitor's name atom is one of ours.
    bool isMonitorName(_XDisplay* x, unsigned long name);
    void markMonitor(_XDisplay* x, unsigned long name, std::uint32_t vendorNumber) const;
    void unmarkMonitor(_XDisplay* x, unsigned long name) const;
    std::optional<Mark> monitorMark(_XDisplay* x, unsigned long name) const;

private:
    std::optional<Mark> markIn(_XDisplay* x, unsigned long window, unsigned long property, bool output) const;
    bool alive(_XDisplay* x, unsigned long window, std::uint32_t token) const;

    unsigned long markAtom_ = 0;
    unsigned long givenBackAtom_ = 0;
    unsigned long window_ = 0;
    std::uint32_t token_ = 0;
    // Monitor name atoms looked at, and whether they are ours: an atom keeps its name.
    std::map<unsigned long, bool> monitorNames_;
};

}  // namespace quarn::linux_desktop
