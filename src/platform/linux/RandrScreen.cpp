/*
 * Takes a snapshot of the X screen in `read`, answers questions from it, and moves the screen to a
 * list of targets in `apply`. The lookups send no requests; the methods that change the server
 * leave the snapshot as it was, so a new `read` is needed before asking about the result.
 * `frameFor`, `anchorFor` and `reachOf` work out from snapshot and targets what the arrangement
 * should be. Both `holds` and `apply` rely on them, which is what makes their answers agree: a new
 * rule for one of the two belongs in the other as well.
 */
#include "platform/linux/RandrScreen.hpp"

#include "platform/linux/X11ErrorScope.hpp"
#include "platform/linux/X11WindowKeeper.hpp"

#include <algorithm>

namespace quarn::linux_desktop {

namespace {

template <class T, auto Free>
struct XDeleter {
    void operator()(T* p) const
    {
        // unique_ptr does not call its deleter for null, but a shared_ptr made from null does, and
        // `read` makes one before it tests the pointer.
        if (p) Free(p);
    }
};
using OutputInfo = std::unique_ptr<XRROutputInfo, XDeleter<XRROutputInfo, XRRFreeOutputInfo>>;
using CrtcInfo = std::unique_ptr<XRRCrtcInfo, XDeleter<XRRCrtcInfo, XRRFreeCrtcInfo>>;
using PanningInfo = std::unique_ptr<XRRPanning, XDeleter<XRRPanning, XRRFreePanning>>;

// Outputs that a driver offers for virtual heads rather than for a connector.
constexpr std::string_view kSpareOutputPrefixes[] = {"DUMMY", "VIRTUAL"};

constexpr double kMillimetresPerInch = 25.4;
constexpr double kFallbackDotsPerInch = 96;

bool turned(Rotation rotation)
{
    // Rotation is a bit mask that may carry reflection bits too. Only quarter turns exchange width
    // and height; a half turn and reflections keep them.
    return (rotation & (RR_Rotate_90 | RR_Rotate_270)) != 0;
}

// Whether two rectangles touch or overlap (as the X server tells CRTCs the pointer may cross
// between).
bool touching(const RandrScreen::CrtcTarget& a, const RandrScreen::CrtcTarget& b)
{
    // Equality counts, so a shared edge or corner is enough: a CRTC that spans 0 to 1920 touches a
    // monitor starting at 1920, but not one starting at 1921.
    return a.x <= b.x + b.width && b.x <= a.x + a.width && a.y <= b.y + b.height && b.y <= a.y + a.height;
}

bool sameTarget(const RandrScreen::CrtcTarget& t, RRMode mode, Rotation rotation, int x, int y,
                const std::vector<RROutput>& outputs)
{
    // Compares only what a CRTC request carries, so the target's width and height play no part. A
    // target names one output, hence a CRTC that drives two never matches and is set again.
    return t.mode == mode && t.rotation == rotation && t.x == x && t.y == y && outputs.size() == 1 &&
           outputs.front() == t.output;
}

}  // namespace

std::optional<RandrScreen> RandrScreen::read(::Display* x)
{
    RandrScreen screen;
    screen.x_ = x;
    screen.root_ = DefaultRootWindow(x);
    if (!XRRGetScreenSizeRange(x, screen.root_, &screen.minWidth_, &screen.minHeight_, &screen.maxWidth_,
                               &screen.maxHeight_)) {
        return std::nullopt;
    }
    Window root = None;
    int at = 0;
    unsigned width = 0;
    unsigned height = 0;
    unsigned border = 0;
    unsigned depth = 0;
    // Asks the server itself: DisplayWidth is Xlib's copy, which can lag behind until the change
    // events are handed to Xlib.
    if (!XGetGeometry(x, screen.root_, &root, &at, &at, &width, &height, &border, &depth)) return std::nullopt;
    screen.width_ = static_cast<int>(width);
    screen.height_ = static_cast<int>(height);
    std::shared_ptr<XRRScreenResources> resources(XRRGetScreenResourcesCurrent(x, screen.root_),
                                                  XDeleter<XRRScreenResources, XRRFreeScreenResources>());
    if (!resources) return std::nullopt;
    // The mode entries copied below keep name pointers into this block, and `modesNamed` reads
    // through them, so the block must live as long as the reading. Copies of the reading share it.
    screen.resources_ = resources;
    screen.primary_ = XRRGetOutputPrimary(x, screen.root_);
    screen.modes_.assign(resources->modes, resources->modes + resources->nmode);
    for (int i = 0; i < resources->ncrtc; ++i) {
        CrtcInfo info(XRRGetCrtcInfo(x, resources.get(), resources->crtcs[i]));
        // A CRTC that cannot be read is left out, so later lookups by id must cope with finding
        // none.
        if (!info) continue;
        Crtc crtc{resources->crtcs[i],
                  info->mode,
                  info->rotation,
                  info->x,
                  info->y,
                  static_cast<int>(info->width),
                  static_cast<int>(info->height),
                  std::vector<RROutput>(info->outputs, info->outputs + info->noutput),
                  false,
                  false,
                  false,
                  {},
                  false};
        // Null when the server gives no panning; the flags then stay false and the CRTC has
        // nothing to clear or give back.
        if (PanningInfo panning{XRRGetPanning(x, resources.get(), crtc.id)}) {
            if (crtc.mode != None) {
                // The CRTC's size reads as its panning area's where it pans: compared with its mode.
                auto mode = std::find_if(screen.modes_.begin(), screen.modes_.end(),
                                         [&](const XRRModeInfo& m) { return m.id == crtc.mode; });
                int modeWidth = mode != screen.modes_.end() ? static_cast<int>(mode->width) : crtc.width;
                int modeHeight = mode != screen.modes_.end() ? static_cast<int>(mode->height) : crtc.height;
                if (turned(crtc.rotation)) std::swap(modeWidth, modeHeight);
                // A 1920x1080 mode turned by 90 degrees is compared as 1080x1920: a panning area
                // of 1080x2400 pans, one of 1080x1920 does not.
                crtc.pans =
                    static_cast<int>(panning->width) > modeWidth || static_cast<int>(panning->height) > modeHeight;
                crtc.panning = *panning;
                // An area no larger than the mode but with a tracking area is the shape
                // `setPointerReach` writes, so it is taken as a reach to be worked out anew. What
                // is left with a panning area counts as the user's and is given back. The two
                // flags never hold together, so each panning has one treatment.
                crtc.reaches = !crtc.pans && panning->track_width > 0 && panning->track_height > 0;
                crtc.keepsPanning = !crtc.reaches && panning->width > 0 && panning->height > 0;
                crtc.tracking = {static_cast<int>(panning->track_left), static_cast<int>(panning->track_top),
                                 static_cast<int>(panning->track_width), static_cast<int>(panning->track_height)};
            } else {
                // The shape `keepPointerReach` writes: a panning area on a CRTC without a mode.
                crtc.anchors = panning->width > 0 || panning->height > 0;
            }
        }
        screen.crtcs_.push_back(std::move(crtc));
    }
    // Outputs come after the CRTCs because a head copies its place and size from the CRTC read
    // above. Two outputs on one CRTC give two heads with the same rectangle.
    for (int i = 0; i < resources->noutput; ++i) {
        OutputInfo info(XRRGetOutputInfo(x, resources.get(), resources->outputs[i]));
        if (!info) continue;
        Output output{resources->outputs[i],
                      std::string(info->name, static_cast<std::size_t>(info->nameLen)),
                      info->connection,
                      info->crtc,
                      std::vector<RRCrtc>(info->crtcs, info->crtcs + info->ncrtc),
                      std::vector<RRMode>(info->modes, info->modes + info->nmode),
                      info->npreferred};
        // Driving a CRTC with a mode is what makes an output active. Its connection state is
        // left aside: the server's current (unprobed) answer can still say "disconnected" for
        // an output that was just given a mode.
        auto crtc = std::find_if(screen.crtcs_.begin(), screen.crtcs_.end(),
                                 [&](const Crtc& c) { return c.id == output.crtc; });
        if (output.crtc != None && crtc != screen.crtcs_.end() && crtc->mode != None && crtc->width > 0 &&
            crtc->height > 0) {
            screen.heads_.push_back({output.id, crtc->id, crtc->mode, crtc->rotation, crtc->x, crtc->y, crtc->width,
                                     crtc->height, output.name, crtc->keepsPanning});
        }
        screen.outputs_.push_back(std::move(output));
    }
    int major = 0;
    int minor = 0;
    // 1.4 fails this test, while 1.5 and 2.0 pass.
    screen.hasMonitors_ = XRRQueryVersion(x, &major, &minor) && (major > 1 || (major == 1 && minor >= 5));
    if (screen.hasMonitors_) {
        int count = 0;
        // False asks for inactive monitors as well. A null result leaves the list empty although
        // `hasMonitors_` is true.
        std::unique_ptr<XRRMonitorInfo, XDeleter<XRRMonitorInfo, XRRFreeMonitors>> monitors(
            XRRGetMonitors(x, screen.root_, False, &count));
        for (int i = 0; monitors && i < count; ++i) {
            // Only bare regions: a monitor over outputs follows its CRTCs by itself.
            const XRRMonitorInfo& m = monitors.get()[i];
            if (m.noutput == 0) screen.monitors_.push_back({m.name, m.x, m.y, m.width, m.height});
        }
    }
    return screen;
}

const RandrScreen::Monitor* RandrScreen::monitor(Atom name) const
{
    // The pointer leads into `monitors_`, so it must not outlive this reading. A monitor over
    // outputs gives null too, as `read` does not keep those.
    auto it = std::find_if(monitors_.begin(), monitors_.end(), [name](const Monitor& m) { return m.name == name; });
    return it == monitors_.end() ? nullptr : &*it;
}

void RandrScreen::deleteMonitor(Atom name) const
{
    // The reading still lists the monitor afterwards: until the next `read`, `monitor` finds it
    // and `currentTargets` names it.
    XRRDeleteMonitor(x_, root_, name);
}

const RandrScreen::Head* RandrScreen::head(RROutput output) const
{
    auto it = std::find_if(heads_.begin(), heads_.end(), [output](const Head& h) { return h.output == output; });
    return it == heads_.end() ? nullptr : &*it;
}

const RandrScreen::Head* RandrScreen::mainHead(const std::vector<RROutput>& made) const
{
    // The primary output may be unset or switched off; it then has no head and the search goes on.
    if (const Head* primary = head(primary_)) return primary;
    auto other = std::find_if(heads_.begin(), heads_.end(), [&](const Head& h) {
        return std::find(made.begin(), made.end(), h.output) == made.end();
    });
    if (other != heads_.end()) return &*other;
    return heads_.empty() ? nullptr : &heads_.front();
}

std::optional<WindowServer::DisplayMode> RandrScreen::mode(RRMode id, Rotation rotation, bool preferred,
                                                           bool hiDPI) const
{
    auto it = std::find_if(modes_.begin(), modes_.end(), [id](const XRRModeInfo& m) { return m.id == id; });
    if (it == modes_.end()) return std::nullopt;
    int width = static_cast<int>(it->width);
    int height = static_cast<int>(it->height);
    if (turned(rotation)) std::swap(width, height);
    const double frame = static_cast<double>(it->hTotal) * static_cast<double>(it->vTotal);
    WindowServer::DisplayMode mode;
    mode.id = it->id;
    mode.width = mode.pixelWidth = width;
    mode.height = mode.pixelHeight = height;
    // Pixel clock over the pixels of a whole frame, blanking included: 148500000 / (2200 * 1125) =
    // 60 Hz. A mode without totals gives 0 instead of a division by zero.
    mode.refreshRate = frame > 0 ? static_cast<double>(it->dotClock) / frame : 0;
    mode.isHiDPI = hiDPI;
    mode.isDefault = preferred;
    mode.isUsableForDesktop = (it->modeFlags & (RR_Interlace | RR_DoubleScan)) == 0;
    return mode;
}

std::vector<WindowServer::DisplayMode> RandrScreen::modesOf(RROutput output, const std::vector<RRMode>& ours) const
{
    auto it = std::find_if(outputs_.begin(), outputs_.end(), [output](const Output& o) { return o.id == output; });
    if (it == outputs_.end()) return {};
    const Head* h = head(output);
    // An output that is off has no rotation in force, so its modes are given upright.
    const Rotation rotation = h ? h->rotation : RR_Rotate_0;
    std::vector<WindowServer::DisplayMode> result;
    for (std::size_t i = 0; i < it->modes.size(); ++i) {
        const bool hiDPI = std::find(ours.begin(), ours.end(), it->modes[i]) != ours.end();
        // RandR puts the preferred modes first, so `preferred` is a count: with 1, only index 0 is
        // marked default. An id missing from the mode table is dropped.
        if (auto m = mode(it->modes[i], rotation, static_cast<int>(i) < it->preferred, hiDPI)) result.push_back(*m);
    }
    return result;
}

std::vector<RROutput> RandrScreen::outputs() const
{
    std::vector<RROutput> ids;
    for (const Output& o : outputs_) ids.push_back(o.id);
    return ids;
}

std::vector<RRMode> RandrScreen::modesNamed(RROutput output, std::string_view part) const
{
    auto it = std::find_if(outputs_.begin(), outputs_.end(), [output](const Output& o) { return o.id == output; });
    std::vector<RRMode> result;
    if (it == outputs_.end()) return result;
    for (RRMode id : it->modes) {
        auto info = std::find_if(modes_.begin(), modes_.end(), [id](const XRRModeInfo& m) { return m.id == id; });
        if (info != modes_.end() &&
            std::string_view(info->name, info->nameLength).find(part) != std::string_view::npos) {
            result.push_back(id);
        }
    }
    return result;
}

bool RandrScreen::hasMode(RRMode id) const
{
    // Searches the screen's whole mode table, so a mode counts even when no output lists it.
    return std::any_of(modes_.begin(), modes_.end(), [id](const XRRModeInfo& m) { return m.id == id; });
}

std::vector<RROutput> RandrScreen::spareOutputs(const std::vector<RROutput>& taken,
                                                const std::vector<RROutput>& ours) const
{
    auto contains = [](const std::vector<RROutput>& list, RROutput id) {
        return std::find(list.begin(), list.end(), id) != list.end();
    };
    std::vector<RROutput> result;
    // The two passes make the order: outputs in `ours` first, then the others, each group in
    // RandR's order.
    for (bool markedOurs : {true, false}) {
        for (const Output& o : outputs_) {
            const bool offered = std::any_of(std::begin(kSpareOutputPrefixes), std::end(kSpareOutputPrefixes),
                                             [&](std::string_view prefix) { return o.name.starts_with(prefix); });
            // The prefix test is case-sensitive. Being connected rules out only outputs not in
            // `ours`, and an unknown state passes. `freeCrtc` is asked for each output by itself,
            // so two outputs in the result may count on the same CRTC, and lighting one can leave
            // the other without.
            if (!offered || o.crtc != None || !freeCrtc(o.id) || contains(taken, o.id) ||
                contains(ours, o.id) != markedOurs || (!markedOurs && o.connection == RR_Connected)) {
                continue;
            }
            result.push_back(o.id);
        }
    }
    return result;
}

std::optional<RRCrtc> RandrScreen::freeCrtc(RROutput output) const
{
    auto it = std::find_if(outputs_.begin(), outputs_.end(), [output](const Output& o) { return o.id == output; });
    if (it == outputs_.end()) return std::nullopt;
    // Takes the first match in the output's own order. Only the reading is consulted, so after one
    // output is lit, read again before asking for the next, or the same CRTC may be returned
    // twice.
    for (RRCrtc id : it->crtcs) {
        auto crtc = std::find_if(crtcs_.begin(), crtcs_.end(), [id](const Crtc& c) { return c.id == id; });
        if (crtc != crtcs_.end() && crtc->mode == None && crtc->outputs.empty()) return id;
    }
    return std::nullopt;
}

std::vector<RandrScreen::CrtcTarget> RandrScreen::currentTargets() const
{
    // Targets carry no panning; `apply` gives that back from the reading it is called on.
    std::vector<CrtcTarget> targets;
    for (const Head& h : heads_) {
        targets.push_back({h.crtc, None, h.output, h.mode, h.rotation, h.x, h.y, h.width, h.height});
    }
    for (const Monitor& m : monitors_)
        targets.push_back({None, m.name, None, None, RR_Rotate_0, m.x, m.y, m.width, m.height});
    return targets;
}

RandrScreen::Area RandrScreen::frameFor(const std::vector<CrtcTarget>& targets) const
{
    Area frame{0, 0, minWidth_, minHeight_};
    for (const CrtcTarget& t : targets) {
        // Measured from the origin and never below the server's minimum. 1920x1080 at 0,0 with
        // 1280x720 at 1920,200 gives 3200x1080, since 200 + 720 stays under 1080.
        frame.width = std::max(frame.width, t.x + t.width);
        frame.height = std::max(frame.height, t.y + t.height);
    }
    return frame;
}

bool RandrScreen::holds(const std::vector<CrtcTarget>& targets) const
{
    const Area frame = frameFor(targets);
    if (frame.width != width_ || frame.height != height_) return false;
    const std::optional<RRCrtc> anchor = anchorFor(targets);
    for (const Crtc& c : crtcs_) {
        // An empty optional equals no id, so an anchor left over when none is wanted counts as a
        // difference, as does one on the wrong CRTC. A missing anchor does not: `keepPointerReach`
        // can set it again without a full `apply`.
        if (c.anchors && c.id != anchor) return false;
        if (c.mode == None) continue;
        if (std::none_of(targets.begin(), targets.end(), [&](const CrtcTarget& t) { return t.crtc == c.id; })) {
            return false;
        }
    }
    for (const CrtcTarget& t : targets) {
        if (t.crtc == None) {
            const Monitor* m = t.monitor != None ? monitor(t.monitor) : nullptr;
            if (!m || m->x != t.x || m->y != t.y || m->width != t.width || m->height != t.height) return false;
            continue;
        }
        auto c = std::find_if(crtcs_.begin(), crtcs_.end(), [&](const Crtc& c) { return c.id == t.crtc; });
        if (c == crtcs_.end() || !sameTarget(t, c->mode, c->rotation, c->x, c->y, c->outputs)) return false;
        if (c->pans) continue;
        const std::optional<Area> reach = reachOf(t, targets);
        // Three differences count here: a reach that is wanted but absent, one with another
        // rectangle, and one left where none is wanted.
        if (reach ? !c->reaches || c->tracking != *reach : c->reaches) return false;
    }
    return true;
}

bool RandrScreen::apply(const std::vector<CrtcTarget>& targets, X11WindowKeeper* keeper) const
{
    const Area frame = frameFor(targets);
    const int width = frame.width;
    const int height = frame.height;
    // Tested before the grab, so this return has no grab to release.
    if (width > maxWidth_ || height > maxHeight_) return false;
    // Large enough for the CRTCs where they are and where they go.
    const int grownWidth = std::max(width, width_);
    // From 1920x1080 to 1080x1920 the screen first becomes 1920x1920 and ends at 1080x1920. The
    // server refuses both a CRTC outside the framebuffer and a framebuffer that cuts off an active
    // CRTC.
    const int grownHeight = std::max(height, height_);

    // Keep the screen's dots per inch when its size changes.
    const int screen = DefaultScreen(x_);
    // 1920 pixels over 508 mm are 96 dots per inch, so a screen grown to 3840 pixels is reported
    // as 1016 mm wide. A reported width of 0 mm would divide by zero, hence the fallback.
    const double dpiX = DisplayWidthMM(x_, screen) > 0
                            ? DisplayWidth(x_, screen) * kMillimetresPerInch / DisplayWidthMM(x_, screen)
                            : kFallbackDotsPerInch;
    const double dpiY = DisplayHeightMM(x_, screen) > 0
                            ? DisplayHeight(x_, screen) * kMillimetresPerInch / DisplayHeightMM(x_, screen)
                            : kFallbackDotsPerInch;

    auto setScreenSize = [&](int w, int h) {
        XRRSetScreenSize(x_, root_, w, h, static_cast<int>(w * kMillimetresPerInch / dpiX),
                         static_cast<int>(h * kMillimetresPerInch / dpiY));
    };

    // Other clients' requests wait until the ungrab, so none acts on a half-made arrangement. No
    // path may return between here and XUngrabServer.
    XGrabServer(x_);
    if (keeper) keeper->before(x_);
    // Before any CRTC moves: a CRTC keeps within its panning area.
    clearPanning();
    bool ok = true;
    // CRTCs that no target names go off first.
    for (const Crtc& c : crtcs_) {
        if (c.mode == None) continue;
        if (std::any_of(targets.begin(), targets.end(), [&](const CrtcTarget& t) { return t.crtc == c.id; })) continue;
        // The request stands to the left of `&& ok` so that it is still sent after an earlier
        // failure; the other way round, the first failure would skip the rest.
        ok = XRRSetCrtcConfig(x_, resources_.get(), c.id, CurrentTime, 0, 0, None, RR_Rotate_0, nullptr, 0) ==
                 RRSetConfigSuccess &&
             ok;
    }
    // A monitor must lie within the framebuffer: the regions are set anew once it has its size.
    for (const CrtcTarget& t : targets) {
        // Only a monitor found in the reading is deleted, since deleting a name the server does
        // not know raises a protocol error.
        if (t.crtc == None && t.monitor != None && monitor(t.monitor)) XRRDeleteMonitor(x_, root_, t.monitor);
    }
    if (grownWidth != width_ || grownHeight != height_) setScreenSize(grownWidth, grownHeight);
    for (const CrtcTarget& t : targets) {
        if (t.crtc == None) continue;
        auto c = std::find_if(crtcs_.begin(), crtcs_.end(), [&](const Crtc& c) { return c.id == t.crtc; });
        // One that pans was let go of its panning: it is set where its panning area goes.
        if (c != crtcs_.end() && !c->pans && sameTarget(t, c->mode, c->rotation, c->x, c->y, c->outputs)) continue;
        RROutput output = t.output;
        ok = XRRSetCrtcConfig(x_, resources_.get(), t.crtc, CurrentTime, t.x, t.y, t.mode, t.rotation, &output, 1) ==
                 RRSetConfigSuccess &&
             ok;
    }
    if (width != grownWidth || height != grownHeight) setScreenSize(width, height);
    for (const CrtcTarget& t : targets) {
        if (t.crtc != None || t.monitor == None) continue;
        // Zeroed so that `noutput` stays 0: the monitor remains a bare region, which the next
        // `read` picks up again.
        XRRMonitorInfo monitor{};
        monitor.name = t.monitor;
        monitor.x = t.x;
        monitor.y = t.y;
        monitor.width = t.width;
        monitor.height = t.height;
        monitor.mwidth = static_cast<int>(t.width * kMillimetresPerInch / dpiX);
        monitor.mheight = static_cast<int>(t.height * kMillimetresPerInch / dpiY);
        XRRSetMonitor(x_, root_, &monitor);
    }
    // Both calls need the final framebuffer and CRTC positions. A CRTC that keeps an area without
    // panning can be given a reach as well, and then the later request replaces the earlier one.
    keepUserPanning(targets);
    setPointerReach(targets);
    if (ok && keeper) {
        // A window that is gone costs nothing but its own move.
        X11ErrorScope windowErrors(x_);
        keeper->after(x_);
    }
    XUngrabServer(x_);
    // Waits until the server has handled everything, the ungrab included, so protocol errors
    // arrive while the caller's error scope is still open.
    XSync(x_, False);
    return ok;
}

void RandrScreen::clearPanning() const
{
    for (const Crtc& c : crtcs_) {
        if (!c.reaches && !c.anchors && !c.keepsPanning) continue;
        // An all-zero panning switches the feature off for the CRTC, tracking area included.
        XRRPanning none{};
        XRRSetPanning(x_, resources_.get(), c.id, &none);
    }
}

XRRPanning RandrScreen::userPanningAt(const Crtc& crtc, const CrtcTarget& target)
{
    XRRPanning kept = crtc.panning;
    kept.timestamp = CurrentTime;
    kept.left = static_cast<unsigned>(target.x);
    kept.top = static_cast<unsigned>(target.y);
    // The tracking area keeps its distance from the CRTC: with `track_left` 100, a move from x 0
    // to 1920 gives 2020. The sum is done in int because a move to the left has a negative
    // difference. Without a tracking area there is nothing to shift.
    if (kept.track_width > 0 && kept.track_height > 0) {
        kept.track_left = static_cast<unsigned>(static_cast<int>(kept.track_left) + target.x - crtc.x);
        kept.track_top = static_cast<unsigned>(static_cast<int>(kept.track_top) + target.y - crtc.y);
    }
    return kept;
}

void RandrScreen::keepUserPanning(const std::vector<CrtcTarget>& targets) const
{
    for (const CrtcTarget& t : targets) {
        auto c = std::find_if(crtcs_.begin(), crtcs_.end(), [&](const Crtc& c) { return c.id == t.crtc; });
        // Passes over monitor targets and CRTCs that were dark when read, which have no panning of
        // the user's to return.
        if (t.crtc == None || c == crtcs_.end() || !c->keepsPanning) continue;
        XRRPanning kept = userPanningAt(*c, t);
        XRRSetPanning(x_, resources_.get(), t.crtc, &kept);
    }
}

std::optional<RandrScreen::Area> RandrScreen::reachOf(const CrtcTarget& t, const std::vector<CrtcTarget>& targets) const
{
    auto c = std::find_if(crtcs_.begin(), crtcs_.end(), [&](const Crtc& c) { return c.id == t.crtc; });
    // An anchor's panning area already covers the whole framebuffer, so with one the answer is
    // empty for every target.
    if ((c != crtcs_.end() && c->pans) || anchorFor(targets)) return std::nullopt;
    int left = t.x;
    int top = t.y;
    int right = t.x + t.width;
    int bottom = t.y + t.height;
    for (const CrtcTarget& m : targets) {
        // Only monitors that touch the CRTC itself widen the area; one joined to it through
        // another monitor is not followed. A 1920x1080 CRTC at 0,0 with a 1280x720 monitor at
        // 1920,0 gives 0,0 and 3200x1080.
        if (m.crtc != None || m.monitor == None || !touching(t, m)) continue;
        left = std::min(left, m.x);
        top = std::min(top, m.y);
        right = std::max(right, m.x + m.width);
        bottom = std::max(bottom, m.y + m.height);
    }
    // A monitor lying wholly inside the CRTC's rectangle adds nothing, so no tracking area is
    // needed for it.
    if (left == t.x && top == t.y && right == t.x + t.width && bottom == t.y + t.height) return std::nullopt;
    return Area{left, top, right - left, bottom - top};
}

std::optional<RRCrtc> RandrScreen::anchorFor(const std::vector<CrtcTarget>& targets) const
{
    if (std::none_of(targets.begin(), targets.end(),
                     [](const CrtcTarget& t) { return t.crtc == None && t.monitor != None; })) {
        return std::nullopt;
    }
    // Free in the reading and in the targets: a CRTC that is dark now but about to be lit cannot
    // serve as anchor.
    auto isFree = [&](RRCrtc id) {
        auto c = std::find_if(crtcs_.begin(), crtcs_.end(), [id](const Crtc& c) { return c.id == id; });
        return c != crtcs_.end() && c->mode == None && c->outputs.empty() &&
               std::none_of(targets.begin(), targets.end(), [id](const CrtcTarget& t) { return t.crtc == id; });
    };
    // A tool that lights an output takes the first free CRTC the output can drive, sets it and
    // then sets that CRTC's panning again as it read it: a panning area there would be carried
    // over to the user's display (or refused, failing the user's request). So the anchor is a
    // CRTC that no output that is off would take; else one that only disconnected outputs
    // would (a connector with nothing plugged in is seldom lit); else, among those that
    // connected outputs would, the last.
    enum Claim { unclaimed, claimedByDisconnected, claimedByConnected };
    std::optional<RRCrtc> best;
    Claim bestClaim = claimedByConnected;
    // Going backwards with a strict `<` below keeps the last CRTC among equals. With A, B and C
    // free and one dark connected output that can drive them in that order, the output would take
    // A; C is unclaimed and ends the search at once.
    for (auto c = crtcs_.rbegin(); c != crtcs_.rend(); ++c) {
        if (!isFree(c->id)) continue;
        Claim claim = unclaimed;
        for (const Output& o : outputs_) {
            if (o.crtc != None) continue;
            auto taken = std::find_if(o.crtcs.begin(), o.crtcs.end(), isFree);
            if (taken == o.crtcs.end() || *taken != c->id) continue;
            // The enum's order is the order of preference, so the maximum keeps the strongest
            // claim of several outputs. An unknown connection state weighs as much as a connected
            // one.
            claim = std::max(claim, o.connection == RR_Disconnected ? claimedByDisconnected : claimedByConnected);
        }
        // The first free CRTC is accepted whatever its claim, so the result is empty only when
        // none is free.
        if (!best || claim < bestClaim) {
            best = c->id;
            bestClaim = claim;
        }
        if (bestClaim == unclaimed) break;
    }
    return best;
}

void RandrScreen::keepPointerReach(const std::vector<CrtcTarget>& targets) const
{
    const std::optional<RRCrtc> anchor = anchorFor(targets);
    // Without an anchor nothing is sent; the tracking areas from `setPointerReach` do the work
    // then.
    if (!anchor) return;
    const Area frame = frameFor(targets);
    XRRPanning whole{};
    // The area starts at 0,0 and has the size `apply` gives the framebuffer and `holds` insists
    // on, so it covers the screen exactly.
    whole.width = static_cast<unsigned>(frame.width);
    whole.height = static_cast<unsigned>(frame.height);
    XRRSetPanning(x_, resources_.get(), *anchor, &whole);
}

void RandrScreen::setPointerReach(const std::vector<CrtcTarget>& targets) const
{
    // Only one of the two ways takes effect: with an anchor `reachOf` is empty for each target
    // below, and without one this call returns early.
    keepPointerReach(targets);
    for (const CrtcTarget& t : targets) {
        if (t.crtc == None) continue;
        const std::optional<Area> area = reachOf(t, targets);
        if (!area) continue;
        XRRPanning reach{};
        reach.left = static_cast<unsigned>(t.x);
        reach.top = static_cast<unsigned>(t.y);
        // Panning area and CRTC are the same rectangle, so the picture cannot shift; `read` later
        // tells this apart from real panning by that size.
        reach.width = static_cast<unsigned>(t.width);
        reach.height = static_cast<unsigned>(t.height);
        reach.track_left = static_cast<unsigned>(area->x);
        reach.track_top = static_cast<unsigned>(area->y);
        reach.track_width = static_cast<unsigned>(area->width);
        reach.track_height = static_cast<unsigned>(area->height);
        XRRSetPanning(x_, resources_.get(), t.crtc, &reach);
    }
}

}  // namespace quarn::linux_desktop
