/*
 * Turns what the X server reports on one connection into tapped events for one callback on the
 * main queue. `create` checks the extensions, selects the events, seeds the held modifiers and
 * starts watching the descriptor; from then on `readEvents` drains the queue and sends each event
 * to its key, button, motion or barrier handler. The handlers keep the held keys and buttons
 * current, and moves collect in `motion_` until `deliverMotion` sends them ahead of a key or
 * button or at the end of the turn. Barriers and raw motion take turns: whenever the grab is taken
 * or released, `selectEvents` must run again, because it reads the grab's state.
 */
#include "platform/linux/X11EventTap.hpp"

#include "platform/linux/RandrChangeWatch.hpp"
#include "platform/linux/X11Buttons.hpp"
#include "platform/linux/X11ErrorScope.hpp"
#include "platform/linux/X11MainDisplay.hpp"
#include "platform/linux/X11MotionEvents.hpp"
#include "platform/linux/X11RootPointer.hpp"
#include "platform/linux/XKeyMap.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>

#include <array>
#include <utility>

namespace quarn::linux_desktop {

namespace {

// At most this many events are read in one turn of the main thread, so that a fast mouse leaves
// room for its other work (the dongle's pings, the tray) between turns.
constexpr int kEventsPerTurn = 256;

// Raw events arrive during grabs from XInput 2.1 on; barrier events come with 2.3.
constexpr int kXiMajor = 2;
constexpr int kXiMinor = 3;

using namespace X11Buttons;

// Masks into `heldButtons_`, where bit n stands for X button n.
constexpr unsigned kLeftBit = 1u << kLeft;
constexpr unsigned kRightBit = 1u << kRight;

// The tapped stream's button number for an X button (0 left, 1 right, 2 middle, 3 and 4 back
// and forward, the rest above).
int buttonNumber(unsigned xButton)
{
    switch (xButton) {
    case kLeft: return 0;
    case kMiddle: return 2;
    case kRight: return 1;
    // X button 8 gives 3 and 9 gives 4. The wheel's 4 to 7 would give -1 to 2 and clash with real
    // buttons, but `handleButton` turns them into scrolls before it asks for a number.
    default: return static_cast<int>(xButton) - 5;
    }
}

// The value of valuator `number` of a raw event (the accelerated one), if the event has it.
std::optional<double> valuator(const XIRawEvent& event, int number)
{
    // `mask_len` counts bytes, so the bound is eight times that; it is tested first because the
    // mask has no bits beyond it to read.
    if (number >= event.valuators.mask_len * 8 || !XIMaskIsSet(event.valuators.mask, number)) return std::nullopt;
    // The values are packed: only valuators whose bit is set have one. With bits 0 and 2 set,
    // valuator 2 is the second value, so the pointer advances once for each set bit below
    // `number`.
    const double* value = event.valuators.values;
    for (int i = 0; i < number; ++i) {
        if (XIMaskIsSet(event.valuators.mask, i)) ++value;
    }
    return *value;
}

// A passive grab fires only when the modifier state matches exactly, so the key is grabbed once
// for each combination of these two lock bits, and must be ungrabbed with the same list.
constexpr std::array<unsigned, 4> kLockVariants = {0, XKeyMap::kLockMask, XKeyMap::kMod2Mask,
                                                   XKeyMap::kLockMask | XKeyMap::kMod2Mask};

}  // namespace

// `grab_` is built from `*systemLog_`, which is declared and so initialised before it; the log
// must not be null.
X11EventTap::X11EventTap(std::shared_ptr<SystemLog> systemLog, std::string displayName,
                         std::function<void()> everyMoveNotice)
    : systemLog_(std::move(systemLog)),
      everyMoveNotice_(std::move(everyMoveNotice)),
      connection_(std::move(displayName)),
      grab_(*systemLog_)
{}

X11EventTap::~X11EventTap()
{
    // The watch's callback captures `this`, so it has to stop before the members go.
    watch_.cancel();
}

bool X11EventTap::create(MainQueue& main, std::uint64_t eventMask, Callback callback)
{
    // A repeated call changes nothing: the first queue, mask and callback stay in use.
    if (display_) return true;
    ::Display* d = connection_.get();
    if (!d) return false;
    int event = 0;
    int error = 0;
    int major = kXiMajor;
    int minor = kXiMinor;
    int randrError = 0;
    // `major` and `minor` go in as the version wanted and come back as the one the server will
    // speak. 2.0 is refused because its raw events stop during grabs; 2.1 is enough to run without
    // barriers.
    if (!XQueryExtension(d, "XInputExtension", &xiOpcode_, &event, &error) ||
        XIQueryVersion(d, &major, &minor) != Success || major < kXiMajor || (major == kXiMajor && minor < 1) ||
        !XRRQueryExtension(d, &randrEventBase_, &randrError)) {
        connection_.disconnect();
        return false;
    }
    Window root = DefaultRootWindow(d);
    // Has to be known before `selectEvents`, which chooses between raw motion and barrier events
    // by it.
    barriers_ = hasPointerBarriers(d);
    display_ = d;
    selectEvents();
    // A change of the displays can move the main display on the X screen, and the edge on it.
    // RandR 1.5 monitors are told only by the root window's new size.
    XRRSelectInput(d, root, RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
    XSelectInput(d, root, StructureNotifyMask);

    grab_.open(d);

    main_ = &main;
    mask_ = eventMask;
    callback_ = std::move(callback);
    seedModifiers();
    placeBarrier();
    XFlush(d);
    watch_ = main.watchReadable(ConnectionNumber(d), [this] { readEvents(); });
    // The member is emptied before the call, so the notice cannot be given a second time.
    if (!barriers_ && everyMoveNotice_) std::exchange(everyMoveNotice_, nullptr)();
    return true;
}

void X11EventTap::selectEvents()
{
    std::array<unsigned char, XIMaskLen(XI_LASTEVENT)> bits{};
    XIEventMask selection{XIAllMasterDevices, static_cast<int>(bits.size()), bits.data()};
    // A new selection replaces the earlier one for the same devices, so leaving this bit out is
    // what turns raw motion off again after a grab ends.
    if (!barriers_ || grab_.held()) XISetMask(bits.data(), XI_RawMotion);
    XISetMask(bits.data(), XI_RawButtonPress);
    XISetMask(bits.data(), XI_RawButtonRelease);
    XISetMask(bits.data(), XI_RawKeyPress);
    XISetMask(bits.data(), XI_RawKeyRelease);
    if (barriers_) {
        XISetMask(bits.data(), XI_BarrierHit);
        XISetMask(bits.data(), XI_BarrierLeave);
    }
    XISelectEvents(display_, DefaultRootWindow(display_), &selection, 1);
}

void X11EventTap::watchEdge(EdgeLocator locate)
{
    // May be called before `create`: `placeBarrier` then does nothing, and `create` calls it once
    // the display is open.
    locateEdge_ = std::move(locate);
    placeBarrier();
}

void X11EventTap::placeBarrier()
{
    if (!display_ || !barriers_) return;
    std::optional<EdgeLine> edge = locateEdge_ ? locateEdge_() : std::nullopt;
    // Keeps the barrier, and a press in progress, when the edge is the same. With no barrier
    // standing the work goes on, so one the server refused is tried again at the next call.
    if (barrier_ && edge == edge_) return;
    if (barrier_) XFixesDestroyPointerBarrier(display_, barrier_);
    barrier_ = 0;
    // A press is known by an event id of the old barrier, which means nothing to the new one.
    press_.reset();
    edge_ = edge;
    if (edge) {
        const Point origin = mainOrigin();
        std::optional<int> x1 = rootCoordinate(edge->start.x, origin.x);
        std::optional<int> y1 = rootCoordinate(edge->start.y, origin.y);
        std::optional<int> x2 = rootCoordinate(edge->end.x, origin.x);
        std::optional<int> y2 = rootCoordinate(edge->end.y, origin.y);
        if (!x1 || !y1 || !x2 || !y2) return;
        // Names the directions let through; the opposite one is held. A positive `permeable.x`
        // lets moves to the right pass and stops those to the left; zero in both axes stops the
        // pointer from either side.
        int passes = 0;
        if (edge->permeable.x > 0) passes = BarrierPositiveX;
        if (edge->permeable.x < 0) passes = BarrierNegativeX;
        if (edge->permeable.y > 0) passes = BarrierPositiveY;
        if (edge->permeable.y < 0) passes = BarrierNegativeY;
        X11ErrorScope errors(display_);
        barrier_ =
            XFixesCreatePointerBarrier(display_, DefaultRootWindow(display_), *x1, *y1, *x2, *y2, passes, 0, nullptr);
        XSync(display_, False);
        // Xlib gives out the barrier's id without waiting for the server, so a refusal shows only
        // after the round trip. The id is then cleared, as a nonzero `barrier_` means that the
        // edge is being watched.
        if (errors.failed()) {
            systemLog_->error("the edge beside the phone could not be watched: the X server refused its barrier");
            barrier_ = 0;
        }
    }
    XFlush(display_);
}

void X11EventTap::releaseEdge()
{
    // Lets the pointer through once per press; `handleBarrier` starts a new `Press`, not yet
    // released, when the server reports another event id.
    if (!display_ || !barrier_ || !press_ || press_->released) return;
    press_->released = true;
    XIBarrierReleasePointer(display_, press_->device, barrier_, press_->eventId);
    XFlush(display_);
}

void X11EventTap::seedModifiers()
{
    char keys[32];
    // One bit per keycode, 256 in 32 bytes: keycode 50 is bit 2 of byte 6. X keycodes start at 8,
    // so the loop does too.
    XQueryKeymap(display_, keys);
    for (unsigned code = 8; code < 256; ++code) {
        if (!(keys[code / 8] & (1 << (code % 8)))) continue;
        auto mac = XKeyMap::macKeyCode(code);
        if (mac && XKeyMap::heldModifierFlags(*mac) != 0) heldModifiers_.insert(*mac);
    }
}

EventFlags X11EventTap::flagsState()
{
    EventFlags flags = 0;
    // Keys are kept rather than flags so that, with both Shift keys held, letting one go leaves
    // the flag the other still gives.
    for (std::uint16_t key : heldModifiers_) flags |= XKeyMap::heldModifierFlags(key);
    return flags;
}

void X11EventTap::readSoon()
{
    if (!main_ || readScheduled_) return;
    readScheduled_ = true;
    main_->async([this] {
        // Cleared before reading, so that a turn that reaches its limit can queue the next one.
        readScheduled_ = false;
        readEvents();
    });
}

void X11EventTap::readEvents()
{
    if (!display_) return;
    bool layoutChanged = false;
    for (int read = 0; !connection_.broken() && XPending(display_) > 0; ++read) {
        // With 600 events waiting, three turns read 256, 256 and 88. The rest may already be in
        // Xlib's own queue, so the next turn is queued here instead of waiting for the descriptor.
        if (read == kEventsPerTurn) {
            readSoon();
            break;
        }
        XEvent event;
        XNextEvent(display_, &event);
        XGenericEventCookie* cookie = &event.xcookie;
        if (cookie->type == GenericEvent && cookie->extension == xiOpcode_ && XGetEventData(display_, cookie)) {
            const bool barrier = cookie->evtype == XI_BarrierHit || cookie->evtype == XI_BarrierLeave;
            if (barrier) handleBarrier(cookie->evtype, cookie->data);
            else handleRaw(cookie->evtype, cookie->data);
            // Data fetched with `XGetEventData` must be given back, so the handlers may not keep
            // pointers into it.
            XFreeEventData(display_, cookie);
        } else if ((event.type == KeyPress || event.type == KeyRelease) &&
                   event.xkey.window == DefaultRootWindow(display_)) {
            // Only the reserved key's passive grab on the root sends key events there; while it is
            // active the server withholds the raw key events from us, so these stand in for them.
            // The press that started it was already seen raw.
            bool activating = event.type == KeyPress && reserved_ && event.xkey.keycode == reserved_->keyCode;
            if (!activating) handleKey(event.xkey.keycode, event.type == KeyPress, false);
        } else if (event.type == randrEventBase_ + RRScreenChangeNotify || event.type == randrEventBase_ + RRNotify ||
                   (event.type == ConfigureNotify && event.xconfigure.window == DefaultRootWindow(display_))) {
            // Xlib keeps its own copy of the screen's size for this connection and updates it only
            // when handed the event.
            XRRUpdateConfiguration(&event);
            mainOrigin_.reset();
            // The window server's connection may not have read this change yet, and the edge is
            // located from its displays below.
            RandrChangeWatch::changeSeenElsewhere();
            // Only noted here: one change of the displays can send several events, and the barrier
            // is placed once after the loop.
            layoutChanged = true;
        }
        // Core events of our own grabs carry nothing the raw events did not tell.
    }
    deliverMotion();
    if (layoutChanged && !connection_.broken()) placeBarrier();
    if (connection_.broken()) {
        // The X server went away: there is nothing left to tap.
        watch_.cancel();
        // With no display, the grab, key and edge calls return at once. The reservation, barrier
        // and press belonged to the lost server, so they are dropped without any request.
        display_ = nullptr;
        grab_.forget();
        reserved_.reset();
        barrier_ = 0;
        press_.reset();
    }
}

void X11EventTap::handleRaw(int type, const void* rawEvent)
{
    const auto& raw = *static_cast<const XIRawEvent*>(rawEvent);
    // Keeps the order the user made: moves of 3 and 2, a press, then a move of 1 arrive as a move
    // of 5, the press and a move of 1.
    if (type != XI_RawMotion) deliverMotion();
    switch (type) {
    case XI_RawKeyPress: handleKey(static_cast<unsigned>(raw.detail), true, (raw.flags & XIKeyRepeat) != 0); break;
    case XI_RawKeyRelease: handleKey(static_cast<unsigned>(raw.detail), false, false); break;
    case XI_RawButtonPress: handleButton(raw.detail, true); break;
    case XI_RawButtonRelease: handleButton(raw.detail, false); break;
    case XI_RawMotion: handleMotion(rawEvent); break;
    default: break;
    }
}

void X11EventTap::handleKey(unsigned xKeyCode, bool down, bool repeat)
{
    auto mac = XKeyMap::macKeyCode(xKeyCode);
    if (!mac) return;
    TapEvent event;
    event.keyCode = *mac;
    if (XKeyMap::isModifierKey(*mac)) {
        // Caps Lock reports each press; a modifier key each change.
        if (*mac == XKeyMap::kCapsLockKeyCode && !down) return;
        if (down) heldModifiers_.insert(*mac);
        else heldModifiers_.erase(*mac);
        event.type = TapEventType::flagsChanged;
    } else {
        event.type = down ? TapEventType::keyDown : TapEventType::keyUp;
        event.autorepeat = repeat;
    }
    // Taken after `heldModifiers_` changed, so a modifier's press already carries its own flag.
    event.flags = flagsState();
    event.location = pointerLocation();
    deliver(event);
}

void X11EventTap::handleButton(int detail, bool down)
{
    // Keeps the shift below within the 32 bits of `heldButtons_`.
    if (detail < 1 || detail > 31) return;
    unsigned xButton = static_cast<unsigned>(detail);
    TapEvent event;
    event.flags = flagsState();
    event.location = pointerLocation();
    if (xButton >= kWheelUp && xButton <= kWheelRight) {
        // X sends a press and a release for each wheel step; counting both would double the
        // scroll. Wheel buttons also never enter `heldButtons_`, so scrolling does not turn moves
        // into drags.
        if (!down) return;
        event.type = TapEventType::scrollWheel;
        if (xButton == kWheelUp) event.scrollLinesVertical = 1;
        if (xButton == kWheelDown) event.scrollLinesVertical = -1;
        if (xButton == kWheelLeft) event.scrollLinesHorizontal = 1;
        if (xButton == kWheelRight) event.scrollLinesHorizontal = -1;
        deliver(event);
        return;
    }
    unsigned bit = 1u << xButton;
    // `gatherMotion` reads this to tell a drag from a plain move.
    heldButtons_ = down ? (heldButtons_ | bit) : (heldButtons_ & ~bit);
    event.buttonNumber = buttonNumber(xButton);
    if (xButton == kLeft) event.type = down ? TapEventType::leftMouseDown : TapEventType::leftMouseUp;
    else if (xButton == kRight) event.type = down ? TapEventType::rightMouseDown : TapEventType::rightMouseUp;
    else event.type = down ? TapEventType::otherMouseDown : TapEventType::otherMouseUp;
    deliver(event);
}

void X11EventTap::handleMotion(const void* rawEvent)
{
    const auto& raw = *static_cast<const XIRawEvent*>(rawEvent);
    std::optional<double> x = valuator(raw, 0);
    std::optional<double> y = valuator(raw, 1);
    if (!x && !y) return;  // only scroll valuators moved
    double deltaX = 0;
    double deltaY = 0;
    // The events are selected on master devices, so the source id is what names the physical
    // device whose mode decides how to read the values.
    if (isAbsolute(raw.sourceid)) {
        Point& last = lastAbsolute_[raw.sourceid];
        // An axis missing from the event keeps its last position: from (100, 50), an event with
        // only x = 130 gives a movement of (30, 0).
        Point now{x.value_or(last.x), y.value_or(last.y)};
        deltaX = now.x - last.x;
        deltaY = now.y - last.y;
        last = now;
    } else {
        deltaX = x.value_or(0);
        deltaY = y.value_or(0);
    }
    gatherMotion(deltaX, deltaY);
}

void X11EventTap::handleBarrier(int type, const void* barrierEvent)
{
    const auto& event = *static_cast<const XIBarrierEvent*>(barrierEvent);
    if (event.barrier != barrier_) return;  // one made before the displays changed
    const Point origin = mainOrigin();
    // From root to global coordinates: with the main display at x = 1920, root x 2020 becomes 100.
    const Point at{event.root_x - origin.x, event.root_y - origin.y};
    if (type == XI_BarrierLeave) {
        press_.reset();
        if (grab_.held()) return;
        // The first move off the line: no push in it.
        deliverMotion();
        // Zero deltas still create an event, which tells the callback that the pointer now stands
        // at `at`. The pushes before it were delivered first, with the place where they were held.
        gatherMotion(0, 0);
        heldAt_ = at;
        deliverMotion();
        return;
    }
    // Further hits with the same id keep the `Press`, and with it the note that it was released.
    if (!press_ || press_->eventId != event.eventid) press_ = Press{event.deviceid, event.eventid};
    // Our own grab holds the pointer (raw motion tells the moves then), and a released press
    // passes through.
    if (grab_.held() || (event.flags & XIBarrierPointerReleased) != 0) return;
    // Pushes of 4 and 7 in one turn add up to 11, reported at the last place held.
    gatherMotion(event.dx, event.dy);
    heldAt_ = at;
}

void X11EventTap::gatherMotion(double deltaX, double deltaY)
{
    // Buttons and keys deliver the gathered motion first, so the kind of move cannot change
    // while one is gathered.
    if (!motion_) {
        motion_.emplace();
        // With several buttons down, left wins over right, and right over the others.
        if (heldButtons_ & kLeftBit) motion_->type = TapEventType::leftMouseDragged;
        else if (heldButtons_ & kRightBit) motion_->type = TapEventType::rightMouseDragged;
        else if (heldButtons_ != 0) motion_->type = TapEventType::otherMouseDragged;
        else motion_->type = TapEventType::mouseMoved;
    }
    motion_->deltaX += deltaX;
    motion_->deltaY += deltaY;
}

void X11EventTap::deliverMotion()
{
    if (!motion_) return;
    TapEvent event = *motion_;
    // Emptied before the callback runs, so nothing it calls can deliver the same move twice.
    motion_.reset();
    event.flags = flagsState();
    event.location = heldAt_ ? *heldAt_ : pointerLocation();
    heldAt_.reset();
    deliver(event);
}

bool X11EventTap::isAbsolute(int sourceDevice)
{
    auto known = absolute_.find(sourceDevice);
    if (known != absolute_.end()) return known->second;
    bool absolute = false;
    int count = 0;
    X11ErrorScope errors(display_);
    if (XIDeviceInfo* info = XIQueryDevice(display_, sourceDevice, &count)) {
        for (int i = 0; i < info->num_classes; ++i) {
            const XIAnyClassInfo* any = info->classes[i];
            if (any->type != XIValuatorClass) continue;
            const auto* valuatorInfo = reinterpret_cast<const XIValuatorClassInfo*>(any);
            // The mode of valuator 0 stands for both axes.
            if (valuatorInfo->number == 0) absolute = valuatorInfo->mode == XIModeAbsolute;
        }
        XIFreeDeviceInfo(info);
    }
    // A failed query is remembered as well: the device counts as relative and is not asked about
    // again.
    absolute_[sourceDevice] = absolute;
    return absolute;
}

Point X11EventTap::mainOrigin()
{
    if (!mainOrigin_) mainOrigin_ = X11MainDisplay::read(display_);
    return *mainOrigin_;
}

Point X11EventTap::pointerLocation()
{
    const Point origin = mainOrigin();
    std::optional<Point> root = rootPointer(display_);
    // The event still goes out when the pointer cannot be read, with a default point.
    if (!root) return {};
    return {root->x - origin.x, root->y - origin.y};
}

void X11EventTap::deliver(const TapEvent& event)
{
    // The mask is applied last, so held keys and buttons are tracked even for event types the
    // caller did not ask for.
    if ((mask_ & tapEventBit(event.type)) == 0 || !callback_) return;
    callback_(event);
}

bool X11EventTap::dissociateMouse()
{
    if (!display_) return false;
    if (grab_.held()) return true;
    if (!grab_.take()) {
        readSoon();
        return false;
    }
    // Comes after the grab is taken, since raw motion is added only while it is held.
    if (barriers_) selectEvents();
    XFlush(display_);
    readSoon();
    return true;
}

void X11EventTap::associateMouse()
{
    if (!display_ || !grab_.held()) return;
    grab_.release();
    // Comes after the release, for the same reason: raw motion is dropped and the barrier reports
    // the moves again.
    if (barriers_) selectEvents();
    XFlush(display_);
}

void X11EventTap::reserveKey(std::optional<KeyCombination> key)
{
    if (!display_) return;
    Window root = DefaultRootWindow(display_);
    // The old key is let go first, whatever comes next; calling with no key does just that.
    if (reserved_) {
        for (unsigned variant : kLockVariants) {
            XUngrabKey(display_, static_cast<int>(reserved_->keyCode), reserved_->modifiers | variant, root);
        }
        reserved_.reset();
    }
    if (key) {
        auto code = XKeyMap::xKeyCode(key->keyCode);
        if (!code) {
            systemLog_->error("the hotkey's key " + std::to_string(key->keyCode) + " has no X key to reserve");
        } else {
            // The Caps Lock bit comes only from the variants. Left in here, the variants with and
            // without it would be the same grab.
            Reservation reservation{*code, XKeyMap::stateFromFlags(key->modifiers) & ~XKeyMap::kLockMask};
            X11ErrorScope errors(display_);
            for (unsigned variant : kLockVariants) {
                XGrabKey(display_, static_cast<int>(reservation.keyCode), reservation.modifiers | variant, root, False,
                         GrabModeAsync, GrabModeAsync);
            }
            if (errors.failed()) {
                systemLog_->error("the hotkey is held by another application; it reaches that application too");
            }
            // Kept even after a refusal, as some variants may have been granted and must be
            // ungrabbed later.
            reserved_ = reservation;
        }
    }
    XFlush(display_);
    readSoon();
}

}  // namespace quarn::linux_desktop
