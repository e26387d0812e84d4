/*
 * Makes virtual displays in two steps: create claims a spare RandR output or, failing that, a name
 * for a monitor region, and applySettings later gives it modes and shows it. Both kinds share
 * outputs_, keyed by display id, where a set monitor atom tells a region from an output. A change
 * to the screen reads a RandrScreen, edits the host's arrangement of it and hands that to
 * host_.arrange, which may refuse. destroy undoes one display, reclaimLeftovers does the same for
 * processes that ended, and the remaining methods convert modes and remember where displays stood.
 */
#include "platform/linux/X11VirtualOutputs.hpp"

#include "platform/linux/RandrScreen.hpp"
#include "platform/linux/X11DesktopScale.hpp"
#include "platform/linux/X11ErrorScope.hpp"
#include "platform/linux/X11OutputGeometry.hpp"

#include <algorithm>
#include <limits>
#include <string>

#include <unistd.h>

namespace quarn::linux_desktop {

namespace {

// Reduced-blanking timings around the visible size; the dot clock follows the refresh rate.
constexpr int kHorizontalFrontPorch = 48;
constexpr int kHorizontalSync = 32;
constexpr int kHorizontalBlank = 160;
constexpr int kVerticalFrontPorch = 3;
constexpr int kVerticalSync = 5;
constexpr int kVerticalBlank = 30;

// In the names of the modes this program makes.
constexpr std::string_view kOwnModeTag = "_quarn";

// The result points into `name`, so the string must stay alive and unchanged until the mode is
// created. For 1920 x 1080 at 60 Hz the totals are 2080 x 1110, which gives a dot clock of 2080 *
// 1110 * 60 = 138,528,000 Hz.
XRRModeInfo modeInfo(int width, int height, double refreshRate, std::string& name)
{
    XRRModeInfo info{};
    info.width = static_cast<unsigned>(width);
    info.height = static_cast<unsigned>(height);
    info.hSyncStart = info.width + kHorizontalFrontPorch;
    info.hSyncEnd = info.hSyncStart + kHorizontalSync;
    info.hTotal = info.width + kHorizontalBlank;
    info.vSyncStart = info.height + kVerticalFrontPorch;
    info.vSyncEnd = info.vSyncStart + kVerticalSync;
    info.vTotal = info.height + kVerticalBlank;
    const double clock = static_cast<double>(info.hTotal) * info.vTotal * refreshRate;
    // The protocol carries the dot clock in 32 bits, so an extreme size or refresh rate is capped
    // there and does not wrap round to a small clock.
    info.dotClock = clock >= std::numeric_limits<unsigned int>::max() ? std::numeric_limits<unsigned int>::max()
                                                                      : static_cast<unsigned long>(clock);
    info.modeFlags = RR_HSyncPositive | RR_VSyncNegative;
    info.name = name.data();
    info.nameLength = static_cast<unsigned int>(name.size());
    return info;
}

// A picture is encoded in whole 2 x 2 blocks of colour: a mode of odd size would lose its last
// row or column.
int even(int size)
{
    // Clearing the lowest bit rounds down: 1081 becomes 1080, and 1 becomes 0, which applySettings
    // refuses.
    return size & ~1;
}

Rect rootRect(int x, int y, int width, int height)
{
    return {double(x), double(y), double(width), double(height)};
}

// `next` without the displays in `leaving`: whoever mirrored them mirrors nothing, and the main
// display goes on being the origin.
void remove(DisplayArrangement& next, const std::vector<DisplayId>& leaving)
{
    auto goes = [&](DisplayId id) { return std::find(leaving.begin(), leaving.end(), id) != leaving.end(); };
    std::erase_if(next.displays, [&](const auto& e) { return goes(e.id); });
    for (DisplayArrangement::Entry& e : next.displays) {
        if (goes(e.mirrors)) next.stopMirroring(e);
    }
    // When the main display itself leaves, the first one remaining takes over, or none if the list
    // is now empty. This has to follow the erasing above, or a leaving display could be chosen.
    if (goes(next.main)) next.main = next.displays.empty() ? kNoDisplay : next.displays.front().id;
    next.keepMainAtOrigin();
}

// A monitor region that was shown, or an output switched off, and not lost: put back when
// another program drops it.
bool placed(const X11VirtualOutputs::Output& own)
{
    return (own.monitor != None ? own.regionOrigin.has_value() : own.switchedOff) && !own.lost;
}

}  // namespace

X11VirtualOutputs::X11VirtualOutputs(Host& host, X11DisplayMarks& marks) : host_(host), marks_(marks)
{}

template <class Result>
Result X11VirtualOutputs::refuse(Result failure, std::string reason)
{
    refusal_ = std::move(reason);
    return failure;
}

std::optional<DisplayId> X11VirtualOutputs::create(const VirtualDisplayDescriptor& descriptor)
{
    // Cleared on entry, so that refusal() tells of this call and not of an earlier one.
    refusal_.clear();
    const std::optional<DisplayId> none;
    if (descriptor.maxPixelsWide == 0 || descriptor.maxPixelsHigh == 0) return refuse(none, "the display has no size");
    ::Display* x = host_.connection();
    if (!x) return refuse(none, "no X server with RandR 1.3 can be reached");
    X11ErrorScope errors(x);
    std::optional<RandrScreen> screen = RandrScreen::read(x);
    if (!screen || errors.failed()) return refuse(none, "the X server's displays cannot be read");

    // Outputs already in outputs_ are excluded even if they show nothing yet, as between create
    // and applySettings.
    std::vector<RROutput> taken;
    for (const auto& [id, own] : outputs_) taken.push_back(id);
    // Outputs this program used before come first; another process's display is not spare.
    std::vector<RROutput> ours;
    for (RROutput output : screen->outputs()) {
        std::optional<X11DisplayMarks::Mark> mark = marks_.outputMark(x, output);
        // A mark whose owner still runs blocks the output. One whose owner has ended, or an output
        // that was given back, is preferred as the program's own.
        if (mark && mark->ownerAlive) taken.push_back(output);
        else if (mark || marks_.givenBack(x, output)) ours.push_back(output);
    }
    std::vector<RROutput> spare = screen->spareOutputs(taken, ours);
    if (!spare.empty()) {
        const auto id = static_cast<DisplayId>(spare.front());
        // Marked before it is entered in outputs_: if the server refuses the mark, no entry is
        // left behind for a display the caller never got.
        marks_.markOutput(x, id, descriptor.vendorNumber);
        if (errors.failed()) return refuse(none, "the X server refused to mark output " + std::to_string(id));
        (outputs_[id] = Output{}).descriptor = descriptor;
        host_.changed();
        return id;
    }

    // No output left: a region of the framebuffer named as a monitor.
    if (!screen->hasMonitors()) return refuse(none, "the X server has no spare output and no RandR 1.5 monitors");
    // Growing in one direction is enough, so this refuses only when width and height are both at
    // their maximum.
    if (screen->maxWidth() <= screen->width() && screen->maxHeight() <= screen->height()) {
        return refuse(none, "the X server has no spare output, and its screen cannot grow past " +
                                std::to_string(screen->width()) + " x " + std::to_string(screen->height()) +
                                " to hold a monitor region");
    }
    std::vector<unsigned long> names;
    for (const RandrScreen::Monitor& m : screen->monitors()) names.push_back(m.name);
    const Atom monitor = marks_.freeMonitorName(x, names);
    // The id is the atom with the tag bit added. An atom that already had that bit could not be
    // told from the id afterwards, so it is refused.
    if (monitor == None || errors.failed() || (monitor & kMonitorDisplayTag)) {
        return refuse(none, "the X server gave no name for a monitor region");
    }
    const auto id = static_cast<DisplayId>(kMonitorDisplayTag | monitor);
    Output& output = outputs_[id] = Output{};
    output.descriptor = descriptor;
    output.monitor = monitor;
    // Only the list changes here: no monitor exists on the server until applyRegionModes arranges
    // the screen.
    host_.listChanged();
    return id;
}

bool X11VirtualOutputs::applySettings(DisplayId display, const VirtualDisplaySettings& settings)
{
    refusal_.clear();
    auto own = outputs_.find(display);
    if (own == outputs_.end()) return refuse(false, "the display is not one this process made");
    if (settings.modes.empty()) return refuse(false, "the display was given no mode");
    ::Display* x = host_.connection();
    if (!x) return refuse(false, "no X server with RandR 1.3 can be reached");
    X11ErrorScope errors(x);
    std::optional<RandrScreen> screen = RandrScreen::read(x);
    if (!screen || !screen->mainHead() || errors.failed())
        return refuse(false, "the X server's displays cannot be read");

    // The limits hold for the modes' backing (twice the points when HiDPI); X shows each at its
    // points times the desktop's scale in pixels (a desktop at scale 2 draws its points with
    // twice the pixels, as a HiDPI monitor does), so those must fit the framebuffer.
    const VirtualDisplayDescriptor& limits = own->second.descriptor;
    // With HiDPI, a mode of 1280 x 800 points needs a backing of 2560 x 1600 within the
    // descriptor's limits. At desktop scale 2 it is also shown in 2560 x 1600 pixels, at scale 1
    // in 1280 x 800.
    const std::int64_t backing = settings.hiDPI ? 2 : 1;
    const int scale = settings.hiDPI ? X11DesktopScale::read(x) : 1;
    VirtualDisplaySettings shown = settings;
    // One mode that does not fit refuses the whole request, before anything on the server or in
    // outputs_ has been touched.
    for (VirtualDisplayMode& m : shown.modes) {
        // Multiplied in 64 bits, so that a huge width or height cannot overflow and slip past the
        // comparisons below.
        const std::int64_t wide = std::int64_t{scale} * m.width;
        const std::int64_t high = std::int64_t{scale} * m.height;
        // Written as !(rate > 0) so that a NaN refresh rate is refused too. The even() tests
        // refuse a side of 1, which would round down to nothing.
        if (m.width <= 0 || m.height <= 0 || backing * m.width > limits.maxPixelsWide ||
            backing * m.height > limits.maxPixelsHigh || wide > screen->maxWidth() || high > screen->maxHeight() ||
            !(m.refreshRate > 0) || even(m.width) == 0 || even(m.height) == 0) {
            return refuse(false, "a mode of " + std::to_string(m.width) + " x " + std::to_string(m.height) +
                                     " does not fit the display or the screen");
        }
        // From here on the mode is in pixels, rounded after scaling: a width of 1281 becomes 1280
        // at scale 1 but stays 2562 at scale 2.
        m = {even(static_cast<int>(wide)), even(static_cast<int>(high)), m.refreshRate};
    }
    // inPoints divides by this scale, so it has to be the one the modes were just multiplied with.
    own->second.scale = scale;

    // A region's result is announced here whether it succeeded or not, since a failed attempt may
    // have changed the screen and put it back. applyOutputModes announces its own changes.
    if (own->second.monitor != None) {
        const bool applied = applyRegionModes(x, errors, *screen, display, shown);
        host_.changed();
        return applied;
    }
    return applyOutputModes(x, errors, display, shown);
}

// Works so that the old modes survive a failure: the new ones are made and shown first, and the
// previous ones are deleted only after the switch. Each failing path deletes what was made and
// reports the change.
bool X11VirtualOutputs::applyOutputModes(_XDisplay* x, X11ErrorScope& errors, DisplayId display,
                                         const VirtualDisplaySettings& shown)
{
    // Mode names must be unique on the server, and a display's old modes still exist while its new
    // ones are made. The process id and this counter keep them apart, as in 1920x1080_quarn4321.7.
    static unsigned serial = 0;
    std::vector<unsigned long> made;
    for (const VirtualDisplayMode& m : shown.modes) {
        std::string name = std::to_string(m.width) + "x" + std::to_string(m.height) + std::string(kOwnModeTag) +
                           std::to_string(getpid()) + "." + std::to_string(++serial);
        XRRModeInfo info = modeInfo(m.width, m.height, m.refreshRate, name);
        RRMode mode = XRRCreateMode(x, DefaultRootWindow(x), &info);
        // Stopping early leaves `made` shorter than the list asked for, which the check after the
        // loop takes as failure.
        if (mode == None || errors.failed()) break;
        made.push_back(mode);
        XRRAddOutputMode(x, display, mode);
    }
    // Read again because the caller's reading predates the new modes and would not list them.
    std::optional<RandrScreen> withModes = RandrScreen::read(x);
    if (made.size() != shown.modes.size() || !withModes || errors.failed()) {
        deleteModes(x, display, made);
        host_.changed();
        return refuse(false, "the X server refused the display's modes");
    }

    // The display goes on in its first mode: beside the others when it is new, where it is otherwise.
    Output& own = outputs_.at(display);
    std::vector<unsigned long> previous = own.modes;
    DisplayArrangement next = host_.arrangementOf(*withModes);
    std::map<DisplayId, unsigned long> crtcs;
    DisplayArrangement::Entry* entry = next.find(display);
    // No entry means that the output is not on yet, so it needs a CRTC. `crtcs` stays empty for a
    // display already shown, which below also means that it keeps its place.
    if (!entry) {
        std::optional<RRCrtc> crtc = withModes->freeCrtc(display);
        if (!crtc) {
            deleteModes(x, display, made);
            host_.changed();
            return refuse(false, "no CRTC is free to drive the display");
        }
        crtcs[display] = *crtc;
        DisplayArrangement::Entry added;
        added.id = display;
        next.displays.push_back(std::move(added));
        entry = &next.displays.back();
    }
    entry->modes = withModes->modesOf(display, made);
    // `made` cannot be empty here: applySettings refuses an empty mode list, and the count was
    // compared above.
    auto first = std::find_if(entry->modes.begin(), entry->modes.end(),
                              [&](const DisplayMode& m) { return m.id == made.front(); });
    // If the new mode is not listed, this index is one past the end. The test of `first` below
    // then fails before the arrangement is used.
    entry->current = static_cast<std::size_t>(first - entry->modes.begin());
    if (!crtcs.empty()) next.placeBesideOthers(*entry);
    const bool applied = first != entry->modes.end() && host_.arrange(errors, *withModes, next, crtcs, {});
    if (!applied) {
        deleteModes(x, display, made);
        host_.changed();
        return refuse(false, "the X server refused to show the display beside the others");
    }
    own.modes = made;
    // The display has left these modes by now; the server refuses to delete a mode that is still
    // in use.
    deleteModes(x, display, previous);
    host_.changed();
    return true;
}

// A region needs no modes on the server: they live only in regionModes, and arranging the screen
// gives the monitor the size of the current one. On failure the previous list is put back.
bool X11VirtualOutputs::applyRegionModes(_XDisplay* x, X11ErrorScope& errors, const RandrScreen& screen,
                                         DisplayId display, const VirtualDisplaySettings& settings)
{
    Output& own = outputs_.at(display);
    std::vector<DisplayMode> previous = own.regionModes;
    own.regionModes.clear();
    for (const VirtualDisplayMode& m : settings.modes) {
        // Ids count from 1 in the order asked for. Sizes arrive in pixels already, so width and
        // pixelWidth start equal, and inPoints converts them when they are told.
        own.regionModes.push_back({own.regionModes.size() + 1, m.width, m.height, m.width, m.height, m.refreshRate,
                                   settings.hiDPI, false, true});
    }
    DisplayArrangement next = host_.arrangementOf(screen);
    DisplayArrangement::Entry* entry = next.find(display);
    if (!entry) {
        DisplayArrangement::Entry added;
        added.id = display;
        next.displays.push_back(std::move(added));
        entry = &next.displays.back();
        next.placeBesideOthers(*entry);
    }
    entry->modes = own.regionModes;
    entry->current = 0;
    if (host_.arrange(errors, screen, next, {}, {})) {
        // A server may take the request and keep no monitor (one whose screen cannot hold it).
        std::optional<RandrScreen> now = RandrScreen::read(x);
        if (now && now->monitor(own.monitor)) {
            // Marked only once the server is seen to hold the monitor. An output, which exists
            // beforehand, is marked in create.
            marks_.markMonitor(x, own.monitor, own.descriptor.vendorNumber);
            return true;
        }
        refusal_ = "the X server did not keep the monitor region";
        DisplayArrangement back = host_.arrangementOf(screen);
        // `back` comes from the reading made before the attempt, but is applied to the screen as
        // it stands now.
        if (now) host_.arrange(errors, *now, back, {}, {});
    } else {
        refusal_ = "the X server refused to grow its screen for the monitor region";
    }
    own.regionModes = std::move(previous);
    return false;
}

void X11VirtualOutputs::destroy(DisplayId display)
{
    auto own = outputs_.find(display);
    if (own == outputs_.end()) return;
    // Copied because erasing the entry destroys them. The entry goes even when no server can be
    // reached, so the display is gone for this process in any case.
    const std::vector<unsigned long> made = own->second.modes;
    const Atom monitor = own->second.monitor;
    outputs_.erase(own);
    host_.listChanged();
    ::Display* x = host_.connection();
    if (!x) return;
    {
        X11ErrorScope errors(x);
        std::optional<RandrScreen> screen = RandrScreen::read(x);
        if (screen && !errors.failed()) {
            // The rectangles are noted while the display is still on the screen, as arrange needs
            // to know which parts of the root window are vacated.
            std::vector<Rect> gone;
            if (const RandrScreen::Head* h = screen->head(display))
                gone.push_back(rootRect(h->x, h->y, h->width, h->height));
            if (const RandrScreen::Monitor* m = monitor != None ? screen->monitor(monitor) : nullptr) {
                gone.push_back(rootRect(m->x, m->y, m->width, m->height));
                screen->deleteMonitor(monitor);
            }
            if (monitor != None) marks_.unmarkMonitor(x, monitor);
            // Also when the display is off already: the framebuffer shrinks back to the others.
            DisplayArrangement next = host_.arrangementOf(*screen);
            remove(next, {display});
            // Mirroring without the display is kept only if the server took the arrangement.
            if (host_.arrange(errors, *screen, next, {}, gone)) host_.remember(next);
        }
    }
    // Only after the display was arranged away, since modes in use cannot be deleted. The mark
    // goes last: until then other processes of this program count the output as taken.
    if (monitor == None) {
        deleteModes(x, display, made);
        marks_.giveBackOutput(x, display);
        // Given back now, not at this connection's next request.
        XFlush(x);
    }
    host_.changed();
}

// Works in three passes: collect what ended processes left, arrange the screen without it, then
// delete the modes, which must be out of use by then. Displays of processes still running are left
// alone.
void X11VirtualOutputs::reclaimLeftovers(_XDisplay* x)
{
    X11ErrorScope errors(x);
    std::optional<RandrScreen> screen = RandrScreen::read(x);
    if (!screen || !screen->mainHead() || errors.failed()) return;
    std::vector<DisplayId> leftOutputs;
    std::map<DisplayId, std::vector<unsigned long>> leftModes;
    std::vector<Rect> gone;
    for (RROutput output : screen->outputs()) {
        std::optional<X11DisplayMarks::Mark> mark = marks_.outputMark(x, output);
        if (!mark || mark->ownerAlive) continue;
        const auto id = static_cast<DisplayId>(output);
        // The ended process's own list of modes is lost, so they are found by the tag in their
        // names. The entry is made even when none are found, so that the output is still given
        // back below.
        std::vector<RRMode>& modes = leftModes[id] = screen->modesNamed(output, kOwnModeTag);
        // Only an output still showing the phone's picture goes off: one the user has turned on
        // in a mode of their own since is theirs and stays as it is.
        const RandrScreen::Head* h = screen->head(output);
        if (h && std::find(modes.begin(), modes.end(), h->mode) != modes.end()) {
            leftOutputs.push_back(id);
            gone.push_back(rootRect(h->x, h->y, h->width, h->height));
        }
    }
    for (const RandrScreen::Monitor& m : screen->monitors()) {
        if (!marks_.isMonitorName(x, m.name)) continue;
        std::optional<X11DisplayMarks::Mark> mark = marks_.monitorMark(x, m.name);
        // Unlike an output, a monitor without a mark is reclaimed too: its name already shows
        // whose it is, and a process may have ended between showing the region and marking it.
        if (mark && mark->ownerAlive) continue;
        gone.push_back(rootRect(m.x, m.y, m.width, m.height));
        screen->deleteMonitor(m.name);
        marks_.unmarkMonitor(x, m.name);
    }
    // Skipped when nothing left over is on the screen, so outputs that are already off cause no
    // rearranging.
    if (!gone.empty()) {
        DisplayArrangement next = host_.arrangementOf(*screen);
        remove(next, leftOutputs);
        host_.arrange(errors, *screen, next, {}, gone);
    }
    for (const auto& [output, modes] : leftModes) {
        deleteModes(x, output, modes);
        marks_.giveBackOutput(x, output);
    }
    if (!gone.empty() || !leftModes.empty()) host_.changed();
}

void X11VirtualOutputs::deleteModes(_XDisplay* x, DisplayId output, const std::vector<unsigned long>& modes)
{
    if (modes.empty()) return;
    // Another client may have taken some away already: only those still there are deleted.
    X11ErrorScope errors(x);
    std::optional<RandrScreen> screen = RandrScreen::read(x);
    if (!screen) return;
    const std::vector<RRMode> listed = screen->modesNamed(output, "");
    for (unsigned long mode : modes) {
        // Taken off the output first, because the server refuses to destroy a mode that an output
        // still lists.
        if (!screen->hasMode(mode)) continue;
        if (std::find(listed.begin(), listed.end(), mode) != listed.end()) XRRDeleteOutputMode(x, output, mode);
        XRRDestroyMode(x, mode);
    }
}

const X11VirtualOutputs::Output* X11VirtualOutputs::find(DisplayId display) const
{
    auto own = outputs_.find(display);
    return own == outputs_.end() ? nullptr : &own->second;
}

const std::vector<unsigned long>& X11VirtualOutputs::ownModes(DisplayId display) const
{
    // Static, because the caller gets a reference that must outlive this call.
    static const std::vector<unsigned long> none;
    const Output* own = find(display);
    return own ? own->modes : none;
}

// Changes only an own HiDPI mode: at scale 2, 2560 x 1600 is told as 1280 x 800. The pixel size is
// left as it is, and inPixels reads it to get back without multiplying.
X11VirtualOutputs::DisplayMode X11VirtualOutputs::inPoints(DisplayId display, DisplayMode mode) const
{
    const Output* own = find(display);
    if (!own || !mode.isHiDPI) return mode;
    mode.width /= own->scale;
    mode.height /= own->scale;
    return mode;
}

X11VirtualOutputs::DisplayMode X11VirtualOutputs::inPixels(DisplayId display, DisplayMode mode) const
{
    if (!find(display) || !mode.isHiDPI) return mode;
    mode.width = mode.pixelWidth;
    mode.height = mode.pixelHeight;
    return mode;
}

// Displays missing from the arrangement keep their last place, which is what putting them back
// relies on. A region keeps an index into its own regionModes, an output the server's mode id.
void X11VirtualOutputs::rememberPlaces(const DisplayArrangement& arrangement)
{
    for (const DisplayArrangement::Entry& e : arrangement.displays) {
        auto own = outputs_.find(e.id);
        if (own == outputs_.end()) continue;
        if (own->second.monitor != None) {
            own->second.regionOrigin = e.origin;
            own->second.regionMode = e.current;
        } else if (e.current < e.modes.size()) {
            own->second.outputOrigin = e.origin;
            own->second.outputMode = e.modes[e.current].id;
            // Being shown again ends the switched-off state that noteSwitchedOff set.
            own->second.switchedOff = false;
        }
    }
}

void X11VirtualOutputs::noteSwitchedOff(const RandrScreen& screen)
{
    for (auto& [id, own] : outputs_) {
        // Without an outputOrigin the output was never shown, as between create and applySettings,
        // so being off is no loss.
        if (own.monitor == None && own.outputOrigin && !screen.head(id)) own.switchedOff = true;
    }
}

bool X11VirtualOutputs::hasDisplaysToPutBack() const
{
    return std::any_of(outputs_.begin(), outputs_.end(), [](const auto& own) { return placed(own.second); });
}

void X11VirtualOutputs::loseDisplaysToPutBack()
{
    for (auto& [id, own] : outputs_) {
        if (!placed(own)) continue;
        // From now on placed() is false for it, so hasDisplaysToPutBack stops asking for another
        // try. If several are lost at once, refusal() tells of the last one in id order.
        own.lost = true;
        refusal_ = own.monitor != None ? "the X server refused to grow its screen again for the monitor region "
                                         "after another program changed the displays"
                                       : "the X server refused to switch the display's output on again after "
                                         "another program switched it off";
    }
}

}  // namespace quarn::linux_desktop
