/*
 * Ties the phone's connection to a display session and to the on/off mode kept in the settings.
 * Server and USB callbacks become main-queue jobs through `onMain`; a hello goes to the admission,
 * which calls `admitted()`, and `begin()` then takes down the running session and starts a new
 * one. The session reports live, failed or lost, and those reports move `status_` and decide what
 * the phone is told. Phone input waits in a queue of its own and is posted through the companions.
 * The owner calls `make()`, sets the notices, then calls `restore()`, which starts the listening.
 */
#include "display/ExtendedDisplay.hpp"

#include "base/Call.hpp"
#include "base/Clock.hpp"
#include "display/ShownPhoneName.hpp"

namespace quarn {

std::shared_ptr<ExtendedDisplay> ExtendedDisplay::makeForComputer(const Platform& platform, MainQueue& main,
                                                                  Settings& settings, const std::string& usbmuxSocket,
                                                                  IoReactor& reactor, ConnectionLog& log,
                                                                  std::shared_ptr<SerialQueue> captureQueue,
                                                                  const QuarnIdentity::NotSaved& keyNotSaved)
{
    // The maker below is stored in `services_` and outlives this call, so it holds a copy of
    // `server` rather than a reference to this local.
    DisplayServer::Services server = DisplayServer::Services::of(platform, reactor, log, keyNotSaved);
    return make({
        platform,
        main,
        Clock::system(),
        settings,
        [server](DisplayServer::Handlers handlers) { return DisplayServer::make(server, std::move(handlers)); },
        Services::UsbMux{usbmuxSocket, reactor},
        std::move(captureQueue),
        log,
    });
}

std::shared_ptr<ExtendedDisplay> ExtendedDisplay::make(Services services)
{
    // The constructor is private, which rules out `std::make_shared`. The companions are filled in
    // afterwards, so nothing may call them while the constructor runs.
    std::shared_ptr<ExtendedDisplay> display(new ExtendedDisplay(std::move(services)));
    display->companions_ = display->builtInCompanions();
    return display;
}

// Wraps `job` for use on another queue. `main` binds to the queue itself, not to the member, so
// the wrapper can still post after the coordinator is gone; the guard from `alive_` then keeps the
// job from running. The arguments are copied into the posted job because the caller's references
// may have ended by the time it runs.
template <class Job>
auto ExtendedDisplay::onMain(Job job)
{
    // Runs on the server's (or the USB link's) queue: it touches nothing of the coordinator there.
    return [&main = services_.main, job = alive_.guard(std::move(job))](const auto&... arguments) {
        main.async([job, arguments...]() mutable { job(arguments...); });
    };
}

// Members are built in the order the header declares them, and that order matters:
// `serverHandlers()` needs `services_` and `alive_`, the session, exchange and admission need
// `server_`, and the touch mapper needs `windowMover_`. Handlers given out here capture `this` and
// read later members when they are called, so they must not be called during construction.
ExtendedDisplay::ExtendedDisplay(Services services)
    : services_(std::move(services)),
      settings_(services_.settings),
      server_(services_.makeServer(serverHandlers())),
      session_(DisplaySession::make({services_.platform, services_.main, services_.clock, settings_, server_,
                                     services_.captureQueue, services_.log},
                                    sessionHandlers())),
      exchange_(settings_, server_->mac().id, exchangeHandlers()),
      remoteInput_(services_.platform, services_.clock),
      placer_(services_.main, services_.platform),
      windowMover_(services_.platform),
      cursorWatch_(services_.main, services_.platform.eventPoster, services_.platform.windowServer,
                   {.changed = [this] { call(notices_.iconStateChanged); }}),
      touchMapper_(services_.platform.eventPoster, windowMover_, services_.clock),
      heldInput_(services_.main, {.holding = [this] { return remoteInput_.holding() || touchMapper_.holding(); },
                                  .release = [this] { releaseHeldInput(); }}),
      admission_({services_.platform.alerts, services_.main, services_.clock, settings_, server_, services_.log},
                 admissionHandlers())
{
    if (services_.usbmux) {
        // The phone is bridged to whatever port the listener holds now.
        UsbLink::Handlers handlers;
        // The link holds the server weakly, so it does not keep it alive; once the server has
        // gone, the link is told there is no port.
        handlers.listenerPort = [weakServer = std::weak_ptr<DisplayServer>(server_)]() -> std::optional<std::uint16_t> {
            auto current = weakServer.lock();
            return current ? current->port() : std::nullopt;
        };
        handlers.serviceChanged = onMain([this](bool answers) { call(notices_.usbService, answers); });
        usb_ = std::make_shared<UsbLink>(services_.usbmux->reactor, services_.usbmux->socket, std::move(handlers));
    }
}

DisplayServer::Handlers ExtendedDisplay::serverHandlers()
{
    DisplayServer::Handlers handlers;
    handlers.ready = onMain([this](std::uint16_t port) { call(notices_.listening, port); });
    handlers.hello =
        onMain([this](const DisplayHello& hello, bool isNew, int generation, const DisplayServer::PeerIdentity& peer) {
            admission_.received(hello, isNew, generation, peer);
        });
    // The same generation number accompanies the hello and the loss, which lets the admission
    // match a lost connection to the hello it came with.
    handlers.gone = onMain([this](int generation) { admission_.gone(generation); });
    return handlers;
}

DisplayServer::SessionHandlers ExtendedDisplay::phoneSessionHandlers()
{
    // Every message of the admitted phone but a video acknowledgement shows it is not silent.
    auto heard = [this](auto job) {
        // The job and `heard()` run in one guarded main-queue job, so neither touches the
        // coordinator after it has gone.
        return onMain([this, job = std::move(job)](const auto&... arguments) {
            job(arguments...);
            heldInput_.heard();
        });
    };
    DisplayServer::SessionHandlers handlers;
    // The phone asking to resume is already connected, so there is no app to open on it.
    handlers.resume = heard([this] { useExtended(false); });
    // Input goes through its own queue, taken by one job at a time, so that a phone sending
    // faster than the desktop takes it in cannot fill the main queue. The server calls these
    // handlers itself: it is there while they run.
    auto take = heard([this] { postInput(); });
    // The copies of this handler share one queue, which keeps touches, keys, pointer events and
    // gestures in their order of arrival. If the first of three events answers `scheduleTake` and
    // the next two `waiting`, a single `postInput()` job handles all three. A full queue closes
    // the connection instead of growing.
    auto input = [take, queue = input_, &server = *server_](const PhoneInputQueue::Event& event) {
        switch (queue->add(event)) {
        case PhoneInputQueue::Added::scheduleTake: take(); break;
        case PhoneInputQueue::Added::waiting: break;
        case PhoneInputQueue::Added::full: server.closeFlooding(); break;
        }
    };
    handlers.touch = input;
    handlers.key = input;
    handlers.pointer = input;
    handlers.gesture = input;
    handlers.snapshotRequest = heard([this] { call(companions_.snapshotRequest); });
    handlers.settings = heard([this](const RemoteSettings& settings) { exchange_.received(settings); });
    // Not wrapped in `heard`: `clientLeft()` stops the held-input watch, and a `heard()` straight
    // after would report activity to a stopped watch.
    handlers.disconnect = onMain([this] { clientLeft(); });
    // The video stream's requests go straight to the encoder and the capture, on the server's queue.
    handlers.needKeyFrame = [feedback = session_->feedback()] { feedback->needKeyFrame(); };
    // The feedback object is captured by itself, without `this`, because these two handlers run
    // off the main queue where the coordinator's members must not be touched.
    handlers.caughtUp = [feedback = session_->feedback()] { feedback->caughtUp(); };
    return handlers;
}

ExtendedDisplay::Companions ExtendedDisplay::builtInCompanions()
{
    // The companions live inside this object, so they may hold it plainly.
    Companions companions;
    companions.touch = [this](const TouchEvent& touch) { handle(touch); };
    companions.key = [this](const KeyEvent& key) { remoteInput_.key(key); };
    companions.pointer = [this](const PointerEvent& pointer) { remoteInput_.pointer(pointer); };
    companions.gesture = [this](SwipeGesture gesture) { remoteInput_.gesture(gesture); };
    companions.snapshotRequest = [this] { session_->replySnapshot(); };
    companions.watchCursor = [this](std::optional<DisplayId> display) {
        if (display) cursorWatch_.start(*display);
        else cursorWatch_.stop();
    };
    companions.startPlacer = [this](DisplayId display) { placer_.start(display); };
    companions.stopPlacer = [this] { placer_.stop(); };
    // Covers keys, modifiers and buttons; a touch still down is lifted separately in
    // `releaseHeldInput()`, so replacing this companion does not lose that step.
    companions.releaseInput = [this] { remoteInput_.releaseAll(); };
    return companions;
}

void ExtendedDisplay::handle(const TouchEvent& touch)
{
    // A touch lands on the shown display as it is placed now.
    const std::optional<DisplayId> display = session_->display();
    // A touch is dropped when no display is shown, when the platform has no window server, or when
    // the display has no active bounds. The bounds are asked for at each touch, so a display that
    // was moved is followed.
    if (!display || !services_.platform.windowServer) return;
    if (auto bounds = services_.platform.windowServer->activeBounds(*display)) touchMapper_.handle(touch, *bounds);
}

void ExtendedDisplay::postInput()
{
    // Takes everything queued so far in one go. `if constexpr` is needed because the visitor is
    // compiled for each event type, and a companion accepts just its own.
    for (const PhoneInputQueue::Event& event : input_->takeAll()) {
        std::visit(
            [this](const auto& value) {
                using Value = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<Value, TouchEvent>) call(companions_.touch, value);
                if constexpr (std::is_same_v<Value, KeyEvent>) call(companions_.key, value);
                if constexpr (std::is_same_v<Value, PointerEvent>) call(companions_.pointer, value);
                if constexpr (std::is_same_v<Value, SwipeGesture>) call(companions_.gesture, value);
            },
            event);
    }
}

ExtendedDisplay::ObserverId ExtendedDisplay::addObserver(Observer observer)
{
    return observers_.add(std::move(observer));
}

void ExtendedDisplay::removeObserver(ObserverId id)
{
    observers_.remove(id);
}

void ExtendedDisplay::setStatus(Status status)
{
    // Observers are told first, so one that reads `status()` inside its callback still gets the
    // old value.
    observers_.notify(Property::status);
    status_ = status;
}

void ExtendedDisplay::send(WireType type, Bytes payload)
{
    server_->send(type, std::move(payload));
}

void ExtendedDisplay::restore()
{
    // The repair comes before the server starts, so leftovers of an earlier run are dealt with
    // before a phone can connect and get a display.
    session_->repairDisplays();
    server_->start();
    if (usb_) usb_->start();
    // Sets the status directly instead of calling `useExtended()`: a launch in the saved mode
    // neither ends phone control nor calls the phone.
    if (settings_.extendedEnabled()) setStatus(Status::waiting);
}

void ExtendedDisplay::useExtended(bool openApp)
{
    // Any status but `off` counts as on, so calling this while `unavailable` or `needsPermission`
    // does not retry the session.
    if (status_ != Status::off) return;
    call(notices_.exitPhoneControl);
    settings_.setExtendedEnabled(true);
    setStatus(Status::waiting);
    // A connected phone is only told to resume. The session starts when its next hello comes
    // through `admitted()`; until then the status stays `waiting`.
    if (hasClient_) {
        send(WireType::resume, {});
        return;
    }
    admission_.callPhone();
    if (openApp) call(notices_.openPhoneApp);
}

void ExtendedDisplay::usePhoneControl()
{
    if (status_ == Status::off) return;
    settings_.setExtendedEnabled(false);
    // The session ends before the phone hears `standby`. `hasClient_` stays true because the
    // connection remains, which lets a later `useExtended()` send `resume` instead of calling the
    // phone.
    endSession();
    setStatus(Status::off);
    if (hasClient_) {
        send(WireType::standby, {});
        call(notices_.goHomeOnPhone);
    }
}

void ExtendedDisplay::revoke(const PairedPhone& phone)
{
    admission_.revoke(phone);
}

void ExtendedDisplay::sendPhone(const RemoteSettings& patch)
{
    exchange_.sendPhone(patch);
}

void ExtendedDisplay::clientLeft()
{
    // `hello` refers to the session's own record, so the name has to be read before
    // `forgetHello()` below.
    const std::optional<DisplayHello>& hello = session_->lastHello();
    call(notices_.left, hello ? shownPhoneName(*hello) : std::string());
    // Cleared before the teardown, so the exchange's `connected` already answers false while the
    // rest is taken down.
    hasClient_ = false;
    session_->forgetHello();
    exchange_.phoneLeft();
    endSession();
    if (status_ != Status::off) {
        // A phone that leaves also switches the saved mode off, so the next launch does not wait
        // for one.
        settings_.setExtendedEnabled(false);
        setStatus(Status::off);
    }
    call(notices_.iconStateChanged);
}

PhoneAdmission::Handlers ExtendedDisplay::admissionHandlers()
{
    // The admission lives inside this object, so its handlers may hold it plainly. The notices
    // are read when told: the owner sets them after the coordinator is made.
    PhoneAdmission::Handlers handlers;
    handlers.modeOn = [this] { return status_ != Status::off; };
    handlers.admitted = [this](const DisplayHello& hello, bool isNew) { admitted(hello, isNew); };
    handlers.asking = [this](const std::string& phone, const std::string& code) { call(notices_.asking, phone, code); };
    // The owner's `admitted` notice is raised from `paired`; the `admitted` handler above drives
    // the mode and the session instead.
    handlers.paired = [this](const std::string& phone) { call(notices_.admitted, phone); };
    handlers.refused = [this](const std::string& phone, bool modeOff) { call(notices_.refused, phone, modeOff); };
    handlers.gaveUp = [this](const std::string& phone) { call(notices_.gaveUp, phone); };
    // Built anew at each request, so the handlers take the session's current feedback while
    // sharing the one `input_` queue.
    handlers.session = [this] { return phoneSessionHandlers(); };
    return handlers;
}

// With the mode off, a hello that is not new just marks the phone as connected, while a new one
// switches the mode on and begins. With the mode on, either kind begins a session, replacing one
// that is live.
void ExtendedDisplay::admitted(const DisplayHello& hello, bool isNew)
{
    hasClient_ = true;
    if (status_ == Status::off) {
        // A later hello of a connected phone while the mode is off: connected, nothing more.
        if (!isNew) return;
        call(notices_.exitPhoneControl);
        settings_.setExtendedEnabled(true);
        setStatus(Status::waiting);
    }
    begin(hello);
}

void ExtendedDisplay::begin(const DisplayHello& hello)
{
    // While live this is the same phone's session starting again: what was on its display
    // comes back onto the new one.
    PhoneDisplayWindows windows = session_->shownWindows();
    // The windows were read above because this call ends the session they are asked from.
    endSession();
    session_->start(hello, std::move(windows));
}

DisplaySession::Handlers ExtendedDisplay::sessionHandlers()
{
    // The session lives inside this object, so its handlers may hold it plainly.
    DisplaySession::Handlers handlers;
    handlers.live = [this](DisplayId display, bool mirror) { sessionLive(display, mirror); };
    handlers.failed = [this](DisplaySession::Failure why, bool end) { sessionFailed(why, end); };
    handlers.displayFailed = [this](VirtualDisplayHost::Failure why) { call(notices_.displayFailed, why); };
    handlers.captureFailed = [this](const std::string& reason) { call(notices_.captureFailed, reason); };
    handlers.displayLost = [this](const std::string& reason) { displayLost(reason); };
    return handlers;
}

void ExtendedDisplay::sessionLive(DisplayId display, bool mirror)
{
    setStatus(Status::live);
    exchange_.sendShared();
    exchange_.sendAddresses();
    // A mirror gets neither window placing nor a cursor watch. `endSession()` stops both without
    // checking, so nothing needs to remember which kind was running.
    if (!mirror) {
        call(companions_.startPlacer, display);
        call(companions_.watchCursor, std::optional<DisplayId>(display));
    }
    call(notices_.iconStateChanged);
}

// `needsPermission` gives the status of that name and sends byte 1; any other failure gives
// `unavailable` and byte 2. The mode stays on and the connection open, so a later hello can begin
// a session again. `end` says whether the session still has to be taken down here.
void ExtendedDisplay::sessionFailed(DisplaySession::Failure why, bool end)
{
    const bool permission = why == DisplaySession::Failure::needsPermission;
    setStatus(permission ? Status::needsPermission : Status::unavailable);
    if (end) endSession();
    send(WireType::status, Bytes{permission ? kStatusNotPermitted : kStatusUnavailable});
}

void ExtendedDisplay::displayLost(const std::string& reason)
{
    call(notices_.displayLost, reason);
    // Leaves the mode on, as a failed start does: the phone stays connected and its next hello can
    // begin a new session.
    setStatus(Status::unavailable);
    endSession();
    send(WireType::status, Bytes{kStatusUnavailable});
}

void ExtendedDisplay::releaseHeldInput()
{
    call(companions_.releaseInput);
    touchMapper_.release();
}

// Also runs when no session is live, as on the first `begin()`, so each step must bear having
// nothing to stop. Held input is let go before `session_->end()`, while the phone's display still
// stands. The status is left alone; callers set it.
void ExtendedDisplay::endSession()
{
    call(companions_.watchCursor, std::optional<DisplayId>());
    heldInput_.stop();
    releaseHeldInput();
    call(companions_.stopPlacer);
    session_->end();
}

SettingsExchange::Handlers ExtendedDisplay::exchangeHandlers()
{
    // The exchange lives inside this object, so its handlers may hold it plainly.
    SettingsExchange::Handlers handlers;
    handlers.connected = [this] { return hasClient_; };
    handlers.send = [this](Bytes payload) { send(WireType::settings, std::move(payload)); };
    handlers.shapeChanged = [this] {
        // A live session starts again in the new shape.
        if (status_ != Status::live || !session_->lastHello()) return;
        // Copied because `begin()` ends and restarts the session that owns this hello, and a
        // reference into it might not survive that.
        DisplayHello hello = *session_->lastHello();
        begin(hello);
    };
    handlers.phoneSettingsChanging = [this] { observers_.notify(Property::phoneSettings); };
    handlers.remoteAddresses = services_.remoteAddresses;
    return handlers;
}

}  // namespace quarn
