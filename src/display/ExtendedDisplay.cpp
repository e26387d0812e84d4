#include "display/ExtendedDisplay.hpp"

#include "base/Clock.hpp"
#include "model/PeerText.hpp"

namespace quarn {

ExtendedDisplay& ExtendedDisplay::shared(MainQueue& main, Settings& settings, DisplayServer::Services serverServices,
                                         const std::string& usbmuxSocket)
{
    static ExtendedDisplay* instance = [&main, &settings, &serverServices, &usbmuxSocket] {
        std::shared_ptr<DisplayServer> server = DisplayServer::make(std::move(serverServices));
        // The phone is bridged to whatever port the listener holds now.
        auto usb = std::make_shared<UsbLink>(usbmuxSocket, [weakServer = std::weak_ptr<DisplayServer>(server)]() -> std::optional<std::uint16_t> {
            auto current = weakServer.lock();
            return current ? current->port() : std::nullopt;
        });
        // Held for the whole run and never destroyed: server threads may still call in at exit.
        auto* holder = new std::shared_ptr<ExtendedDisplay>(make({
            Platform::current(),
            main,
            Clock::system(),
            settings,
            std::move(server),
            std::move(usb),
            ScreenCapture::captureQueue(),
        }));
        return holder->get();
    }();
    return *instance;
}

std::shared_ptr<ExtendedDisplay> ExtendedDisplay::make(Services services)
{
    std::shared_ptr<ExtendedDisplay> display(new ExtendedDisplay(std::move(services)));
    display->companions_ = display->builtInCompanions();
    display->wire();
    return display;
}

ExtendedDisplay::ExtendedDisplay(Services services)
    : services_(std::move(services)),
      settings_(services_.settings),
      server_(services_.server),
      usb_(services_.usb),
      host_(services_.main),
      remoteInput_(services_.platform, services_.clock),
      placer_(services_.main, services_.platform),
      windowMover_(services_.platform),
      touchMapper_(services_.platform.eventPoster, windowMover_, services_.clock),
      admission_(services_.platform.alerts, admissionHandlers())
{
}

ExtendedDisplay::~ExtendedDisplay()
{
    if (qualityWatch_) settings_.removeObserver(*qualityWatch_);
    if (sizeWatch_) settings_.removeObserver(*sizeWatch_);
    if (pairingWatch_) settings_.removeObserver(*pairingWatch_);
    callTimer_.cancel();
    cursorTimer_.cancel();
    if (capture_) capture_->stop();
}

void ExtendedDisplay::later(std::function<void(ExtendedDisplay&)> job)
{
    services_.main.async([weak = weak_from_this(), job = std::move(job)] {
        if (auto self = weak.lock()) job(*self);
    });
}

void ExtendedDisplay::wire()
{
    // Each callback only queues its job: the server never waits for the main thread. The jobs
    // hold the coordinator weakly.
    auto post = [weak = weak_from_this(), &main = services_.main](std::function<void(ExtendedDisplay&)> job) {
        main.async([weak, job = std::move(job)] {
            if (auto self = weak.lock()) job(*self);
        });
    };
    DisplayServer& server = *server_;
    server.onHello = [post](const DisplayHello& hello, bool isNew, int generation,
                            const DisplayServer::PeerIdentity& peer) {
        post([=](ExtendedDisplay& self) { self.received(hello, isNew, generation, peer); });
    };
    server.onResume = [post] { post([](ExtendedDisplay& self) { self.useExtended(false); }); };
    // Input goes through its own queue, taken by one job at a time, so that a phone sending
    // faster than the desktop takes it in cannot fill the main queue.
    auto input = [post, queue = input_, &server](const PhoneInputQueue::Event& event) {
        switch (queue->add(event)) {
        case PhoneInputQueue::Added::scheduleTake:
            post([](ExtendedDisplay& self) { self.postInput(); });
            break;
        case PhoneInputQueue::Added::waiting:
            break;
        case PhoneInputQueue::Added::full:
            server.closeFlooding();
            break;
        }
    };
    server.onTouch = input;
    server.onKey = input;
    server.onPointer = input;
    server.onGesture = input;
    server.onSnapshotRequest = [post] {
        post([](ExtendedDisplay& self) { call(self.companions_.snapshotRequest); });
    };
    server.onSettings = [post](const RemoteSettings& settings) {
        post([=](ExtendedDisplay& self) { self.applyPhone(settings); });
    };
    server.onDisconnect = [post] { post([](ExtendedDisplay& self) { self.clientLeft(); }); };
    server.onReady = [post](std::uint16_t port) {
        post([port](ExtendedDisplay& self) { call(self.notices_.listening, port); });
    };
    if (usb_) {
        usb_->onServiceChange = [post](bool answers) {
            post([answers](ExtendedDisplay& self) { call(self.notices_.usbService, answers); });
        };
    }
    server.onGone = [post](int generation) { post([=](ExtendedDisplay& self) { self.gone(generation); }); };
    watchSettings();
    watchPairingList();
}

void ExtendedDisplay::postInput()
{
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
    observers_.notify(Property::status);
    status_ = status;
}

void ExtendedDisplay::setPhoneSettings(std::optional<RemoteSettings> settings)
{
    observers_.notify(Property::phoneSettings);
    phoneSettings_ = std::move(settings);
}


void ExtendedDisplay::send(WireType type, Bytes payload)
{
    server_->send(type, std::move(payload));
}

void ExtendedDisplay::restore()
{
    VirtualDisplayHost::repairPhysicalDisplays(std::nullopt, std::nullopt);
    server_->start();
    if (usb_) usb_->start();
    if (settings_.extendedEnabled()) setStatus(Status::waiting);
}

void ExtendedDisplay::useExtended(bool openApp)
{
    if (status_ != Status::off) return;
    call(exitPhoneControl);
    settings_.setExtendedEnabled(true);
    setStatus(Status::waiting);
    if (hasClient_) {
        send(WireType::resume, {});
        return;
    }
    callPhone();
    if (openApp) call(openPhoneApp);
}

void ExtendedDisplay::usePhoneControl()
{
    if (status_ == Status::off) return;
    settings_.setExtendedEnabled(false);
    endSession();
    setStatus(Status::off);
    if (hasClient_) {
        send(WireType::standby, {});
        call(goHomeOnPhone);
    }
}

void ExtendedDisplay::clientLeft()
{
    call(notices_.left, lastHello_ ? PeerText::shown(lastHello_->name) : std::string());
    hasClient_ = false;
    lastHello_.reset();
    setPhoneSettings(std::nullopt);
    endSession();
    if (status_ != Status::off) {
        settings_.setExtendedEnabled(false);
        setStatus(Status::off);
    }
    call(onIconStateChange);
}

}  // namespace quarn
