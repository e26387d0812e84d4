/*
 * Answers questions about the X server's displays and carries out changes to them through RandR.
 * Queries take the lock, prepare the connection, reuse the last reading of the screen until a
 * change is noticed, and answer from an arrangement whose origins are relative to the main
 * display. Changes run the other way: requests alter a fresh arrangement, which is turned into
 * root coordinates, applied while the windows are moved along, and remembered if that worked.
 * Mirror pairs, former origins and the windows' corner are kept here because RandR has no place
 * for them, and a new connection clears them.
 */
#include "platform/linux/X11WindowServer.hpp"

#include "platform/linux/RandrScreen.hpp"
#include "platform/linux/X11ErrorScope.hpp"
#include "platform/linux/X11OutputGeometry.hpp"
#include "platform/linux/X11WindowKeeper.hpp"

#include <algorithm>
#include <memory>
#include <optional>

namespace quarn::linux_desktop {

namespace {

// A display's top-left corner in root coordinates. A display `alone` mirrors none and is
// mirrored by none, wherever it lies (a virtual display this process did not make a mirror).
struct Place {
    DisplayId id;
    int x;
    int y;
    bool alone = false;
};

// Which display each one mirrors (kNoDisplay for none): displays at the same origin form a
// group whose master is the one `recorded` made the others mirror, else the main display, else
// the first.
std::map<DisplayId, DisplayId> mastersOf(const std::vector<Place>& places, DisplayId main,
                                         const std::map<DisplayId, DisplayId>& recorded)
{
    // Take A and B at (0,0) and C at (1920,0), with A the main display and nothing recorded: A and
    // B both get the group {A, B} and the master A, so B mirrors A while A and C mirror none.
    std::map<DisplayId, DisplayId> result;
    for (const Place& p : places) {
        std::vector<DisplayId> group;
        for (const Place& g : places) {
            if (g.id == p.id || (!p.alone && !g.alone && g.x == p.x && g.y == p.y)) group.push_back(g.id);
        }
        DisplayId master = kNoDisplay;
        // A recorded master counts only while it still lies in the same group. Once the pair has
        // been moved apart the record is passed over, and the main display or the first of the
        // group is chosen.
        for (DisplayId member : group) {
            auto r = recorded.find(member);
            if (r != recorded.end() && std::find(group.begin(), group.end(), r->second) != group.end()) {
                master = r->second;
                break;
            }
        }
        // `group` holds at least the display itself, so front() is valid here.
        if (master == kNoDisplay) {
            master = std::find(group.begin(), group.end(), main) != group.end() ? main : group.front();
        }
        // Members of a group see the same list and so choose the same master, and the master is
        // entered as mirroring none. A mirror therefore points straight at a display that is no
        // mirror, and no chains arise.
        result[p.id] = group.size() < 2 || master == p.id ? kNoDisplay : master;
    }
    return result;
}

// The top-left corner on the root of the targets that show the user's own displays: those in
// `next` that this process did not make; none without any.
std::optional<Point> userCorner(const std::vector<RandrScreen::CrtcTarget>& targets, const X11VirtualOutputs& own,
                                const DisplayArrangement& next)
{
    std::optional<Point> corner;
    for (const RandrScreen::CrtcTarget& t : targets) {
        const auto id = static_cast<DisplayId>(t.output);
        const bool stays = std::any_of(next.displays.begin(), next.displays.end(),
                                       [id](const DisplayArrangement::Entry& e) { return e.id == id; });
        // Only a display that is on and stays can serve as a reference. Counting one that leaves,
        // or one this process made, would move the corner although the user's own displays stood
        // still.
        if (t.crtc == None || own.find(id) || !stays) continue;
        // The corner of the box around the displays, not of one of them: (1920,0) and (0,200) give
        // (0,0).
        corner = corner ? Point{std::min(corner->x, double(t.x)), std::min(corner->y, double(t.y))}
                        : Point{double(t.x), double(t.y)};
    }
    return corner;
}

// Where each head of `screen` is meant to be on the root, by output: where it is, unless the
// server holds it at a panning area this process moved (X11HeldPanning).
std::map<RROutput, Point> headPlaces(const RandrScreen& screen, const X11HeldPanning& held)
{
    std::vector<X11HeldPanning::Crtc> crtcs;
    for (const RandrScreen::Head& h : screen.heads())
        crtcs.push_back({h.crtc, {double(h.x), double(h.y), double(h.width), double(h.height)}, h.keepsPanning});
    const std::vector<Point> places = held.placesOf(crtcs);
    std::map<RROutput, Point> byOutput;
    // The places are matched to the heads by index, so `crtcs` must hold one entry for each head,
    // in the same order.
    for (std::size_t i = 0; i < places.size(); ++i) byOutput[screen.heads()[i].output] = places[i];
    return byOutput;
}

// The main display: RandR's primary output, else the first output that is not one this
// process made (a phone's display never becomes the main one when the primary goes).
const RandrScreen::Head* mainHeadOf(const RandrScreen& screen, const X11VirtualOutputs& own)
{
    std::vector<RROutput> made;
    for (const auto& [id, output] : own.outputs()) made.push_back(id);
    return screen.mainHead(made);
}

}  // namespace

// Collects requests; the server applies them together at completion.
class X11WindowServer::X11Configuration final : public WindowServer::Configuration {
public:
    // Keeps a reference only, so the server must outlive its configurations.
    explicit X11Configuration(X11WindowServer& server) : server_(server) {}

    // Requests are only noted here. One that cannot be met makes the completion fail, not this
    // call.
    void mirror(DisplayId display, DisplayId master) override
    {
        requests_.push_back({DisplayArrangement::Request::Kind::mirror, display, master, {}, {}});
    }

    void setMode(DisplayId display, const DisplayMode& mode) override
    {
        requests_.push_back({DisplayArrangement::Request::Kind::mode, display, kNoDisplay, mode, {}});
    }

    void setOrigin(DisplayId display, std::int32_t x, std::int32_t y) override
    {
        requests_.push_back(
            {DisplayArrangement::Request::Kind::origin, display, kNoDisplay, {}, {double(x), double(y)}});
    }

    bool completeForSession() override
    {
        // A configuration ends once: a second completion, or one after cancel(), returns false
        // without reaching the server, even when the first completion failed.
        if (ended_) return false;
        ended_ = true;
        // RandR changes never outlive the X server: every completion is for this session only.
        return server_.configure(requests_);
    }

    // Nothing was sent to the server before completion, so there is nothing to undo.
    void cancel() override { ended_ = true; }

private:
    X11WindowServer& server_;
    std::vector<DisplayArrangement::Request> requests_;
    bool ended_ = false;
};

// `*this` is handed on while the server is still being built, so the receiver may keep the
// reference but must not use it yet. The extension checks and marks wait for the first call of
// connection().
X11WindowServer::X11WindowServer(std::string displayName)
    : connection_(displayName),
      identities_(marks_),
      virtualOutputs_(*this, marks_),
      pendingMoves_(Clock::system()),
      notifier_(displayName)
{}

X11WindowServer::~X11WindowServer() = default;

// Returns the connection only once this object's state belongs to it. opened() is compared with
// the value kept at the last preparation, so the steps below run once for a connection and again
// after a reconnect. The caller holds the lock.
_XDisplay* X11WindowServer::connection()
{
    ::Display* display = connection_.get();
    if (!display) return nullptr;
    if (connection_.opened() == preparedConnection_) return display;
    // Has to come before the new connection is used: outputs, mirror pairs and origins noted so
    // far belong to the connection that was lost.
    forgetServer();
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    // Outputs and CRTCs need RandR 1.2, the primary output 1.3.
    if (!XRRQueryExtension(display, &eventBase, &errorBase) || !XRRQueryVersion(display, &major, &minor) || major < 1 ||
        (major == 1 && minor < 3)) {
        // Version 1.2 ends here, while 1.3 and 2.0 pass. preparedConnection_ is left as it was, so
        // a later call checks again.
        connection_.disconnect();
        return nullptr;
    }
    bool marked = false;
    {
        // The inner block ends the error scope before disconnect() below can close the display it
        // was made with.
        X11ErrorScope errors(display);
        marked = marks_.open(display) && !errors.failed();
    }
    if (!marked || connection_.broken()) {
        connection_.disconnect();
        return nullptr;
    }
    // Set only after the marks are open, so a failure above leaves the connection unprepared. It
    // is set before the leftovers are reclaimed, so a call of connection() from there returns at
    // once.
    preparedConnection_ = connection_.opened();
    virtualOutputs_.reclaimLeftovers(display);
    return display;
}

// Drops what was learned about one server. changed() drops less: mirror pairs and former origins
// have to outlast a new reading of the same server.
void X11WindowServer::forgetServer()
{
    virtualOutputs_.forget();
    mirrors_.clear();
    formerOrigins_.clear();
    screen_.reset();
    identities_.clear();
    displays_.reset();
    windowsCorner_.reset();
    heldPanning_.forget();
}

// Returns the cached reading, or makes a new one when the watch reports a change. The pointer
// belongs to screen_ and holds until the reading is dropped. On failure the result is null and
// screen_ stays empty, so the next query reads again.
const RandrScreen* X11WindowServer::current(_XDisplay* x)
{
    const bool changedSince = watch_.changed(connection_);
    if (screen_ && !changedSince) return screen_.get();
    screen_.reset();
    identities_.clear();
    displays_.reset();
    X11ErrorScope errors(x);
    std::optional<RandrScreen> screen = RandrScreen::read(x);
    // A true result means that putting displays back was tried, not that it worked. Either way the
    // first reading may no longer describe the server, so it is replaced before the checks below.
    if (screen && screen->mainHead() && !errors.failed() && keepOwnDisplays(errors, *screen)) {
        screen = RandrScreen::read(x);
    }
    if (!screen || !screen->mainHead() || errors.failed() || connection_.broken()) {
        watch_.invalidate();
        return nullptr;
    }
    // Read before screen_ is set, so a cached screen comes with its identities; a failure here
    // clears both.
    identities_.read(x, *screen);
    if (errors.failed() || connection_.broken()) {
        identities_.clear();
        watch_.invalidate();
        return nullptr;
    }
    screen_ = std::make_unique<RandrScreen>(std::move(*screen));
    return screen_.get();
}

// To be called after this process's own change, so that the next query does not answer from the
// old reading. Mirror pairs and former origins stay.
void X11WindowServer::changed()
{
    screen_.reset();
    identities_.clear();
    displays_.reset();
    RandrChangeWatch::changedHere();
}

// For a change in what the list tells but not in the screen: the next activeDisplays() builds its
// list anew from the same reading.
void X11WindowServer::listChanged()
{
    displays_.reset();
}

// Runs `read` under the lock on an up-to-date reading, or returns `failure` when there is no
// connection or no reading. The screen is valid only during the call, so results are returned by
// value.
template <class Result, class Read>
Result X11WindowServer::query(Result failure, Read read)
{
    std::lock_guard lock(mutex_);
    ::Display* x = connection();
    if (!x) return failure;
    const RandrScreen* screen = current(x);
    return screen ? read(*screen) : failure;
}

std::vector<WindowServer::Display> X11WindowServer::activeDisplays()
{
    return query(std::vector<Display>{}, [&](const RandrScreen& screen) {
        // The identities (digests of EDIDs and names) are made once per reading of the screen.
        if (displays_) return *displays_;
        std::vector<Display> result;
        for (const DisplayArrangement::Entry& e : arrangementOf(screen).displays) {
            Display d;
            d.id = e.id;
            d.bounds = e.bounds();
            // mainHeadOf cannot give null here: without a main head arrangementOf returns no
            // displays and the loop does not run.
            d.isMain = e.id == mainHeadOf(screen, virtualOutputs_)->output;
            const RandrScreen::Head* h = screen.head(e.id);
            // A display without a head, such as a monitor region, has no output name and goes by
            // its id.
            const std::string name = h ? "output:" + h->name : "monitor:" + std::to_string(e.id);
            d.isBuiltIn = h && X11OutputIdentities::isBuiltIn(h->name);
            const X11VirtualOutputs::Output* own = virtualOutputs_.find(d.id);
            // A display this process made takes its vendor number from its descriptor and its uuid
            // from the name, not from what was read from the server.
            d.vendorNumber = own ? own->descriptor.vendorNumber : identities_.vendorNumber(d.id);
            d.uuid = own ? X11OutputIdentities::uuidOfName(name) : identities_.uuid(d.id, name);
            result.push_back(std::move(d));
        }
        displays_ = result;
        return result;
    });
}

std::vector<DisplayId> X11WindowServer::onlineDisplays()
{
    return query(std::vector<DisplayId>{}, [&](const RandrScreen& screen) {
        std::vector<DisplayId> result;
        for (const DisplayArrangement::Entry& e : arrangementOf(screen).displays) result.push_back(e.id);
        return result;
    });
}

DisplayId X11WindowServer::mainDisplay()
{
    return query(kNoDisplay, [&](const RandrScreen& screen) {
        return static_cast<DisplayId>(mainHeadOf(screen, virtualOutputs_)->output);
    });
}

DisplayId X11WindowServer::mirrorsDisplay(DisplayId display)
{
    // kNoDisplay stands for three cases: the display mirrors none, it is unknown, or the server
    // could not be read.
    return query(kNoDisplay, [&](const RandrScreen& screen) {
        auto arrangement = arrangementOf(screen);
        auto* entry = arrangement.find(display);
        return entry ? entry->mirrors : kNoDisplay;
    });
}

std::uint32_t X11WindowServer::vendorNumber(DisplayId display)
{
    return query(std::uint32_t{0}, [&](const RandrScreen& screen) -> std::uint32_t {
        if (const X11VirtualOutputs::Output* own = virtualOutputs_.find(display)) {
            // A display this process made counts only while it is part of the arrangement; until
            // then it is answered like an unknown one, with 0.
            return arrangementOf(screen).find(display) ? own->descriptor.vendorNumber : 0;
        }
        return screen.head(display) ? identities_.vendorNumber(display) : 0;
    });
}

std::optional<Rect> X11WindowServer::bounds(DisplayId display)
{
    // Relative to the main display, whose own bounds begin at (0,0); a display to its left has a
    // negative x.
    return query(std::optional<Rect>{}, [&](const RandrScreen& screen) -> std::optional<Rect> {
        auto arrangement = arrangementOf(screen);
        auto* entry = arrangement.find(display);
        return entry ? std::optional(entry->bounds()) : std::nullopt;
    });
}

std::optional<WindowServer::DisplayMode> X11WindowServer::currentMode(DisplayId display)
{
    return query(std::optional<DisplayMode>{}, [&](const RandrScreen& screen) -> std::optional<DisplayMode> {
        auto arrangement = arrangementOf(screen);
        auto* entry = arrangement.find(display);
        // Modes are kept in pixels and told in points; configure() turns them back with inPixels.
        return entry ? std::optional(virtualOutputs_.inPoints(display, entry->modes[entry->current])) : std::nullopt;
    });
}

std::vector<WindowServer::DisplayMode> X11WindowServer::modes(DisplayId display)
{
    return query(std::vector<DisplayMode>{}, [&](const RandrScreen& screen) {
        auto arrangement = arrangementOf(screen);
        auto* entry = arrangement.find(display);
        std::vector<DisplayMode> told;
        if (entry) {
            for (const DisplayMode& m : entry->modes) told.push_back(virtualOutputs_.inPoints(display, m));
        }
        return told;
    });
}

// Takes the heads first, then this process's outputs that are switched off and its monitor
// regions, and last works out who mirrors whom. Origins in the result are relative to the main
// display, while `places` holds root coordinates. Without a main display the result is empty.
DisplayArrangement X11WindowServer::arrangementOf(const RandrScreen& screen)
{
    DisplayArrangement arrangement;
    const RandrScreen::Head* main = mainHeadOf(screen, virtualOutputs_);
    if (!main) return arrangement;
    arrangement.main = static_cast<DisplayId>(main->output);
    const std::map<RROutput, Point> heads = headPlaces(screen, heldPanning_);
    const Point mainAt = heads.at(main->output);
    // A display that happens to lie where another does mirrors it, as X has no mirroring of its
    // own; not the phone's display, unless this process made it a master or a mirror.
    auto aloneHere = [&](DisplayId id) {
        return virtualOutputs_.find(id) && !mirrors_.contains(id) &&
               std::none_of(mirrors_.begin(), mirrors_.end(), [&](const auto& m) { return m.second == id; });
    };
    std::vector<Place> places;
    for (const RandrScreen::Head& h : screen.heads()) {
        DisplayArrangement::Entry e;
        e.id = static_cast<DisplayId>(h.output);
        const Point at = heads.at(h.output);
        // With the main display at (1920,0) on the root, a head at (0,0) gets the origin
        // (-1920,0).
        e.origin = {at.x - mainAt.x, at.y - mainAt.y};
        e.modes = screen.modesOf(h.output, virtualOutputs_.ownModes(e.id));
        auto current =
            std::find_if(e.modes.begin(), e.modes.end(), [&](const DisplayMode& m) { return m.id == h.mode; });
        if (current == e.modes.end()) {
            // A CRTC can show a mode that its output does not list.
            e.modes.push_back(screen.mode(h.mode, h.rotation, false, false).value_or(DisplayMode{}));
            // push_back may have moved the modes to new storage, so the iterator is taken anew.
            current = e.modes.end() - 1;
        }
        // Kept as an index, which stays right when the entry is moved into the list.
        e.current = static_cast<std::size_t>(current - e.modes.begin());
        // A CRTC that pans reads as its panning area.
        if (h.width > current->width || h.height > current->height) {
            // A CRTC that reads 2560x1600 while its mode is 1280x800 keeps both: the mode as the
            // current one and 2560x1600 as the panned size.
            e.pannedWidth = h.width;
            e.pannedHeight = h.height;
        }
        arrangement.displays.push_back(std::move(e));
        places.push_back({static_cast<DisplayId>(h.output), int(at.x), int(at.y), aloneHere(e.id)});
    }
    for (const auto& [id, own] : virtualOutputs_.outputs()) {
        if (own.switchedOff && !own.lost) {
            // Switched off by another program's change: where it was, until it is on again.
            DisplayArrangement::Entry e;
            e.id = id;
            e.modes = screen.modesOf(static_cast<RROutput>(id), own.modes);
            // Clang 14, which the sanitizer builds use, cannot capture a structured binding.
            auto current =
                std::find_if(e.modes.begin(), e.modes.end(),
                             [wanted = own.outputMode](const DisplayMode& mode) { return mode.id == wanted; });
            // Without its last mode the size of the display is unknown, so it is left out.
            if (current == e.modes.end()) continue;
            e.current = static_cast<std::size_t>(current - e.modes.begin());
            // Relies on an output marked switchedOff having a remembered origin. That origin is
            // relative to the main display already, so only the Place needs the main display's
            // position added.
            e.origin = *own.outputOrigin;
            places.push_back({id, int(e.origin.x + mainAt.x), int(e.origin.y + mainAt.y), aloneHere(id)});
            arrangement.displays.push_back(std::move(e));
            continue;
        }
        // An output of this process that is on came in with the heads above, so only monitor
        // regions go on from here.
        if (!own.monitor || own.lost) continue;
        const RandrScreen::Monitor* m = screen.monitor(own.monitor);
        DisplayArrangement::Entry e;
        e.id = id;
        e.modes = own.regionModes;
        // The server's monitor counts only while it fits the framebuffer. With a framebuffer 1920
        // wide, a monitor at x 1920 and 800 wide reaches 2720, so the remembered origin and mode
        // are used instead.
        if (m && m->x + m->width <= screen.width() && m->y + m->height <= screen.height()) {
            e.origin = {m->x - mainAt.x, m->y - mainAt.y};
            // A monitor carries no mode id, so the current mode is found by its size.
            auto current = std::find_if(e.modes.begin(), e.modes.end(), [&](const DisplayMode& mode) {
                return mode.width == m->width && mode.height == m->height;
            });
            if (current == e.modes.end()) continue;
            e.current = static_cast<std::size_t>(current - e.modes.begin());
        } else if (own.regionOrigin && own.regionMode < e.modes.size()) {
            e.origin = *own.regionOrigin;
            e.current = own.regionMode;
        } else {
            continue;
        }
        places.push_back({id, int(e.origin.x + mainAt.x), int(e.origin.y + mainAt.y), aloneHere(id)});
        arrangement.displays.push_back(std::move(e));
    }
    auto masters = mastersOf(places, arrangement.main, mirrors_);
    for (DisplayArrangement::Entry& e : arrangement.displays) {
        // Each entry was added together with a Place of the same id, so the lookup finds an answer
        // for it.
        e.mirrors = masters[e.id];
        auto former = formerOrigins_.find(e.id);
        // The server knows only the place a mirror shares with its master, so the origin it had
        // before comes from the record.
        if (e.mirrors != kNoDisplay && former != formerOrigins_.end()) e.formerOrigin = former->second;
    }
    return arrangement;
}

// Turns `next` into targets and applies them. `crtcs` names the CRTC for outputs that are not on
// yet, and `gone` holds the bounds on the root of displays that leave. Returns false either before
// the server is touched or after an attempt to restore it. The cached reading is not dropped here,
// so the caller must see to that.
bool X11WindowServer::arrange(X11ErrorScope& errors, const RandrScreen& screen, const DisplayArrangement& next,
                              const std::map<DisplayId, unsigned long>& crtcs, const std::vector<Rect>& gone)
{
    // Root coordinates cannot be negative: the framebuffer's origin moves to the top-left corner.
    double minX = 0;
    double minY = 0;
    // Starts from the first display and not from zero, so that a positive corner moves to the
    // origin too. With displays at (0,0) and (-1280,-200) the corner is (-1280,-200), and they go
    // to (1280,200) and (0,0).
    for (std::size_t i = 0; i < next.displays.size(); ++i) {
        const Rect b = next.displays[i].bounds();
        minX = i == 0 ? b.x : std::min(minX, b.x);
        minY = i == 0 ? b.y : std::min(minY, b.y);
    }
    std::vector<RandrScreen::CrtcTarget> targets;
    std::vector<X11HeldPanning::Crtc> placedCrtcs;
    for (const DisplayArrangement::Entry& e : next.displays) {
        const RandrScreen::Head* h = screen.head(e.id);
        auto crtc = crtcs.find(e.id);
        const X11VirtualOutputs::Output* own = virtualOutputs_.find(e.id);
        const Atom monitor = own ? own->monitor : None;
        // An output of this process that another program switched off goes on again.
        std::optional<RRCrtc> freed = !h && crtc == crtcs.end() && own ? screen.freeCrtc(e.id) : std::nullopt;
        // Nothing could show this display: it has no head, no CRTC given or free, and no monitor
        // region. Nothing has been sent to the server yet.
        if (!h && crtc == crtcs.end() && monitor == None && !freed) return false;
        const Rect b = e.bounds();
        if (b.x - minX > screen.maxWidth() || b.y - minY > screen.maxHeight()) return false;
        RandrScreen::CrtcTarget t;
        t.x = static_cast<int>(b.x - minX);
        t.y = static_cast<int>(b.y - minY);
        t.width = static_cast<int>(b.width);
        t.height = static_cast<int>(b.height);
        if (monitor != None) {
            t.monitor = monitor;
        } else {
            // The check above leaves at least one source, so `crtc` is followed only when it was
            // found.
            t.crtc = h ? h->crtc : freed ? *freed : crtc->second;
            t.output = e.id;
            t.mode = e.modes[e.current].id;
            // An output that is on keeps its rotation; one that goes on starts unrotated.
            t.rotation = h ? h->rotation : static_cast<Rotation>(RR_Rotate_0);
            // Only collected here. The record in heldPanning_ is replaced once the targets hold,
            // so a refused change leaves it alone.
            placedCrtcs.push_back({t.crtc, {double(t.x), double(t.y), b.width, b.height}, h && h->keepsPanning});
        }
        targets.push_back(t);
    }

    // Another program's change moved the displays on the root and left the windows where they
    // were: they are off by this much from the displays they were on.
    const std::map<RROutput, Point> heads = headPlaces(screen, heldPanning_);
    std::vector<RandrScreen::CrtcTarget> current = screen.currentTargets();
    // The raw positions give way to the meant ones, else a panning area held by the server would
    // look like a move by another program.
    for (RandrScreen::CrtcTarget& t : current) {
        if (t.crtc == None) continue;
        t.x = int(heads.at(t.output).x);
        t.y = int(heads.at(t.output).y);
    }
    const std::optional<Point> cornerNow = userCorner(current, virtualOutputs_, next);
    // If the corner was left at (1280,0) and is now at (0,0), the windows lie 1280 to the right of
    // their displays and the drift is (1280,0). With either corner unknown no drift is assumed.
    const Point drift = windowsCorner_ && cornerNow
                            ? Point{windowsCorner_->x - cornerNow->x, windowsCorner_->y - cornerNow->y}
                            : Point{};

    // Already so (the answer to this process's own change, or a change of nothing): no request,
    // so that no notification comes of it.
    if (crtcs.empty() && gone.empty() && drift == Point{} && screen.holds(targets)) {
        // The same records are renewed as after an applied change, so that later calls start from
        // the same state either way.
        screen.keepPointerReach(targets);
        virtualOutputs_.rememberPlaces(next);
        windowsCorner_ = cornerNow;
        heldPanning_.placed(std::move(placedCrtcs));
        return true;
    }

    // The main display keeps what the user sees where it is: the root's windows and pointer
    // follow it when it moves on the root, and those on a display that goes come onto it.
    const RandrScreen::Head* mainHead = mainHeadOf(screen, virtualOutputs_);
    // Stays null when `next` has no entry for its main display; the shift is then zero.
    const DisplayArrangement::Entry* mainEntry = nullptr;
    for (const DisplayArrangement::Entry& e : next.displays) {
        if (e.id == next.main) mainEntry = &e;
    }
    Rect mainBefore;
    Point shift;
    if (mainHead) {
        // Where the windows take the main display to be.
        const Point mainAt = heads.at(mainHead->output);
        mainBefore = {mainAt.x + drift.x, mainAt.y + drift.y, double(mainHead->width), double(mainHead->height)};
        // Adding a display 1280 wide to the left of a main display at (0,0) gives 0 + 1280 - 0, a
        // shift of 1280. If the windows had already drifted by 1280, mainBefore.x is 1280 and the
        // shift is 0, so they are not moved twice.
        if (mainEntry) shift = {mainEntry->origin.x - minX - mainBefore.x, mainEntry->origin.y - minY - mainBefore.y};
    }
    std::vector<Rect> leaving;
    // The windows are still where these displays were before the drift, so the rectangles are
    // moved to match them.
    for (const Rect& r : gone) leaving.push_back({r.x + drift.x, r.y + drift.y, r.width, r.height});
    std::vector<Rect> shown;
    for (const RandrScreen::CrtcTarget& t : targets)
        shown.push_back({double(t.x), double(t.y), double(t.width), double(t.height)});
    X11WindowKeeper keeper(mainBefore, shift, leaving, shown, &pendingMoves_);
    // The records below change only when the targets were applied without an X error; they must
    // describe what the server really shows.
    if (screen.apply(targets, &keeper) && !errors.failed()) {
        virtualOutputs_.rememberPlaces(next);
        windowsCorner_ = userCorner(targets, virtualOutputs_, next);
        heldPanning_.placed(std::move(placedCrtcs));
        return true;
    }
    // Back to where it was: a server that refused one step may have taken others.
    X11WindowKeeper back(mainBefore, keeper.moved() ? Point{-shift.x, -shift.y} : Point{}, {}, {}, &pendingMoves_);
    // Read anew because the failed attempt may have changed the screen, while the targets come
    // from the reading made before it. The windows are shifted back only if the first keeper had
    // moved them; otherwise `back` has a zero shift and is idle. The caller gets false whether or
    // not this works.
    if (auto now = RandrScreen::read(connection_.get())) now->apply(screen.currentTargets(), &back);
    return false;
}

bool X11WindowServer::keepOwnDisplays(X11ErrorScope& errors, const RandrScreen& screen)
{
    // Must come first: it marks the outputs another program switched off, which the test below and
    // arrangementOf depend on.
    virtualOutputs_.noteSwitchedOff(screen);
    if (!virtualOutputs_.hasDisplaysToPutBack()) return false;
    // The present arrangement already includes the displays to put back, so applying it turns them
    // on again. After a failure they are given up, or each new reading would try once more.
    if (!arrange(errors, screen, arrangementOf(screen), {}, {})) virtualOutputs_.loseDisplaysToPutBack();
    return true;
}

std::optional<DisplayId> X11WindowServer::createVirtualDisplay(const VirtualDisplayDescriptor& descriptor)
{
    // The lock is held throughout the call. connection(), current(), arrange() and changed() do
    // not take it themselves, so they can be used from under it.
    std::lock_guard lock(mutex_);
    return virtualOutputs_.create(descriptor);
}

bool X11WindowServer::applyVirtualDisplaySettings(DisplayId display, const VirtualDisplaySettings& settings)
{
    std::lock_guard lock(mutex_);
    return virtualOutputs_.applySettings(display, settings);
}

void X11WindowServer::destroyVirtualDisplay(DisplayId display)
{
    std::lock_guard lock(mutex_);
    virtualOutputs_.destroy(display);
}

std::string X11WindowServer::virtualDisplayRefusal()
{
    std::lock_guard lock(mutex_);
    return virtualOutputs_.refusal();
}

Cancellable X11WindowServer::watchChanges(MainQueue& main, std::function<void()> changed)
{
    // The notifier was given the display name and not connection_, so subscribing needs neither
    // the lock nor a prepared connection.
    return notifier_.subscribe(main, std::move(changed));
}

bool X11WindowServer::setMode(DisplayId display, const DisplayMode& mode)
{
    return configure({{DisplayArrangement::Request::Kind::mode, display, kNoDisplay, mode, {}}});
}

std::unique_ptr<WindowServer::Configuration> X11WindowServer::beginConfiguration()
{
    return std::make_unique<X11Configuration>(*this);
}

// Applies all requests or none: if one does not fit the arrangement, it returns false before the
// server is asked for anything.
bool X11WindowServer::configure(const std::vector<DisplayArrangement::Request>& requests)
{
    std::lock_guard lock(mutex_);
    ::Display* x = connection();
    if (!x) return false;
    X11ErrorScope errors(x);
    // Read directly and not through current(), so the change starts from what the server has now
    // and not from a cached reading.
    std::optional<RandrScreen> screen = RandrScreen::read(x);
    if (!screen || errors.failed()) return false;
    DisplayArrangement next = arrangementOf(*screen);
    std::vector<DisplayArrangement::Request> shown = requests;
    for (DisplayArrangement::Request& r : shown) {
        // Callers give modes in points, as modes() told them, while the arrangement works in
        // pixels. The conversion is made on a copy, since `requests` is const.
        if (r.kind == DisplayArrangement::Request::Kind::mode) r.mode = virtualOutputs_.inPixels(r.display, r.mode);
    }
    if (!next.apply(shown)) return false;
    const bool arranged = arrange(errors, *screen, next, {}, {});
    // Also after a failure, since a refused change may still have altered the screen.
    changed();
    // Only an arrangement that took effect is recorded; after a failure the earlier mirror pairs
    // stay.
    if (arranged) remember(next);
    return arranged;
}

// Rebuilt from nothing, so a display that no longer mirrors another loses both its master and its
// former origin. mirrors_ leads from the mirror to its master.
void X11WindowServer::remember(const DisplayArrangement& arrangement)
{
    mirrors_.clear();
    formerOrigins_.clear();
    for (const DisplayArrangement::Entry& e : arrangement.displays) {
        if (e.mirrors != kNoDisplay) mirrors_[e.id] = e.mirrors;
        if (e.mirrors != kNoDisplay && e.formerOrigin) formerOrigins_[e.id] = *e.formerOrigin;
    }
}

}  // namespace quarn::linux_desktop
