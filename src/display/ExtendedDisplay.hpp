#pragma once

#include "base/Bytes.hpp"
#include "base/Clock.hpp"
#include "base/Liveness.hpp"
#include "base/MainQueue.hpp"
#include "base/ObserverList.hpp"
#include "display/CursorWatch.hpp"
#include "display/DisplaySession.hpp"
#include "display/HeldInputWatch.hpp"
#include "display/PhoneAdmission.hpp"
#include "display/PhoneInputQueue.hpp"
#include "display/RemoteInput.hpp"
#include "display/SettingsExchange.hpp"
#include "display/TouchMapper.hpp"
#include "display/WindowMover.hpp"
#include "display/WindowPlacer.hpp"
#include "model/Settings.hpp"
#include "platform/Platform.hpp"
#include "transport/DisplayServer.hpp"
#include "transport/RemoteAddress.hpp"
#include "transport/usb/UsbLink.hpp"
#include "transport/wire/DisplayHello.hpp"
#include "transport/wire/RemoteSettings.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quarn {

// The extended display: shows a display of this computer on the admitted phone. It owns the
// display server and the USB path through which phones come in, has the admission
// (`PhoneAdmission`) decide which phone may connect, the session (`DisplaySession`) stream a
// display to the admitted phone, the settings exchange (`SettingsExchange`) keep the settings
// both sides share in step and the cursor watch (`CursorWatch`) tell where the cursor is.
//
// The program keeps one for the whole run (`makeForComputer`); everything runs on the main queue. The
// display server's handlers run on its own queue and make main-queue jobs, in the order they
// were raised, that do nothing once the coordinator is gone. Admission and a session start
// suspend at their waits (the admission alert, the server's answer, the display waking, fixed
// pauses, each capture attempt): other main jobs run in between.
//
// Observers of `status` and `phoneSettings` are told before every assignment of either, also
// when the value does not change, on the main thread.
class ExtendedDisplay : public std::enable_shared_from_this<ExtendedDisplay> {
public:
    enum class Status { off, waiting, live, needsPermission, unavailable };
    enum class Property { status, phoneSettings };
    using Observer = ObserverList<Property>::Observer;
    using ObserverId = ObserverList<Property>::Id;

    // Makes the display server the coordinator owns, with the handlers it gives.
    using ServerMaker = std::function<std::shared_ptr<DisplayServer>(DisplayServer::Handlers)>;

    // What the coordinator works with. The application's instance takes the platform main
    // makes, the main queue, the system clock, the application's settings, its
    // display server and usbmuxd socket, and the capture queue; tests give virtual-time ones.
    struct Services {
        // Alerts, event poster, windows and applications, and what the session uses.
        Platform platform;
        MainQueue& main;
        const Clock& clock;
        Settings& settings;
        ServerMaker makeServer;
        // Where usbmuxd answers, and the reactor that watches the USB bridge's sockets (it must
        // outlive the coordinator); none: phones come only over the network.
        struct UsbMux {
            std::string socket;
            IoReactor& reactor;
        };
        std::optional<UsbMux> usbmux;
        // Runs each capture start (it waits for the capture service) and then the frames.
        std::shared_ptr<SerialQueue> captureQueue;
        // Where the coordinator's roles write their lines; must outlive the coordinator.
        ConnectionLog& log;
        // This computer's addresses for phones outside the local network, best first.
        std::function<std::vector<std::string>()> remoteAddresses = [] { return RemoteAddress::all(); };
    };

    // Work of a session that other components do: touches and keys, the cursor watch, the
    // window placer. Each is called only when it is set. They start out as the coordinator's
    // own (`builtInCompanions`); tests may replace them.
    struct Companions {
        std::function<void(const TouchEvent&)> touch;
        std::function<void(const KeyEvent&)> key;
        std::function<void(const PointerEvent&)> pointer;
        std::function<void(SwipeGesture)> gesture;
        std::function<void()> snapshotRequest;
        // Starts watching whether the cursor is on the phone's display, or stops with none.
        std::function<void(std::optional<DisplayId>)> watchCursor;
        std::function<void(DisplayId)> startPlacer;
        std::function<void()> stopPlacer;
        // Lets go of every key, modifier and button the phone still holds.
        std::function<void()> releaseInput;
    };

    // What the coordinator tells its owner, on the main thread, each only when set: what the
    // user may want to follow as it happens (the program writes it to the terminal) and the
    // work it asks of the rest of the program.
    struct Notices {
        // The menu bar icon's state changed: the status, the connection or the cursor's place.
        std::function<void()> iconStateChanged;
        // The mode switches on: phone control ends.
        std::function<void()> exitPhoneControl;
        // The mode switched on without a phone: the receiver app is to be opened on it.
        std::function<void()> openPhoneApp;
        // The mode switched off with a phone connected: the phone goes to its home screen.
        std::function<void()> goHomeOnPhone;
        // The display server listens on this port: 47821, or another when that was taken.
        std::function<void(std::uint16_t port)> listening;
        // Whether usbmuxd answers (phones on USB are seen only then): at first, then at changes.
        std::function<void(bool answers)> usbService;
        // A new phone waits for the user's answer in the dialog, which shows this code.
        std::function<void(const std::string& phone, const std::string& code)> asking;
        // A phone was admitted.
        std::function<void(const std::string& phone)> admitted;
        // A new phone was refused: unasked while the mode is phone control (`modeOff`), or by
        // the user.
        std::function<void(const std::string& phone, bool modeOff)> refused;
        // A phone went while the user was being asked about it (the dialog is withdrawn).
        std::function<void(const std::string& phone)> gaveUp;
        // The admitted phone's connection ended; the name is empty when no session had begun.
        std::function<void(const std::string& phone)> left;
        // A session could not start: the phone's virtual display could not be made.
        std::function<void(VirtualDisplayHost::Failure why)> displayFailed;
        // A session could not start: the phone's display could not be captured; the capture
        // service's reason, in English.
        std::function<void(const std::string& reason)> captureFailed;
        // A live session ended: the desktop changed and the phone's display could not be kept
        // on it; the window server's reason, in English.
        std::function<void(const std::string& reason)> displayLost;
    };

    // Status bytes to the phone.
    static constexpr std::uint8_t kStatusNotPermitted = 1;
    static constexpr std::uint8_t kStatusUnavailable = 2;

    // The extended display of this computer, on `main` over `platform` and `settings`: its
    // display server speaks for this computer with the platform's key and host facts (read once;
    // `keyNotSaved` hears when a new key cannot be stored), its USB link asks usbmuxd at
    // `usbmuxSocket`, its sockets are watched by `reactor`, its captures run on `captureQueue`
    // and its lines go to `log`. The program makes one and keeps it for the whole run: the
    // server's threads may still call in while the process ends.
    static std::shared_ptr<ExtendedDisplay> makeForComputer(const Platform& platform, MainQueue& main,
                                                            Settings& settings, const std::string& usbmuxSocket,
                                                            IoReactor& reactor, ConnectionLog& log,
                                                            std::shared_ptr<SerialQueue> captureQueue,
                                                            const QuarnIdentity::NotSaved& keyNotSaved = {});

    // An instance with the display server `services.makeServer` makes, wired to it and to the
    // settings. Main thread.
    static std::shared_ptr<ExtendedDisplay> make(Services services);

    ExtendedDisplay(const ExtendedDisplay&) = delete;
    ExtendedDisplay& operator=(const ExtendedDisplay&) = delete;

    ObserverId addObserver(Observer observer);
    void removeObserver(ObserverId id);

    Status status() const { return status_; }
    const std::optional<RemoteSettings>& phoneSettings() const { return exchange_.phoneSettings(); }
    bool hasClient() const { return hasClient_; }
    bool cursorOnPhone() const { return cursorWatch_.onPhone(); }
    std::optional<DisplayId> targetDisplay() const { return session_->display(); }

    void setCompanions(Companions companions) { companions_ = std::move(companions); }
    // Set by the owner before `restore()`.
    void setNotices(Notices notices) { notices_ = std::move(notices); }
    const Notices& notices() const { return notices_; }

    // Once at launch: repairs what an earlier run left, starts the display server and the USB
    // path, and waits for a phone when the mode was chosen.
    void restore();
    // Switches the mode on; `openApp` also opens the receiver app when no phone is connected.
    void useExtended(bool openApp);
    // Switches the mode off in favour of phone control.
    void usePhoneControl();
    // Forgets a remembered phone and drops its connections.
    void revoke(const PairedPhone& phone);
    // Sends a change of one of the phone's own settings.
    void sendPhone(const RemoteSettings& patch);
    // Takes the session down: capture, encoder, the phone's display. Also called by the
    // application on its way out, however it ends, so that the display does not outlive it.
    void endSession();

private:
    explicit ExtendedDisplay(Services services);
    // `job` as a main-queue job that runs only while the coordinator lives, for a handler on
    // another queue; it is given the handler's arguments.
    template <class Job>
    auto onMain(Job job);
    // What the server tells the coordinator, and what it tells about each admitted phone.
    DisplayServer::Handlers serverHandlers();
    DisplayServer::SessionHandlers phoneSessionHandlers();
    void setStatus(Status status);
    void clientLeft();
    // Posts the phone's input that has arrived, in order.
    void postInput();
    // Lets go of every button, key and modifier the phone holds and of a touch still down.
    void releaseHeldInput();
    void send(WireType type, Bytes payload);

    // Admission: what an admitted phone means for the mode and the session.
    PhoneAdmission::Handlers admissionHandlers();
    void admitted(const DisplayHello& hello, bool isNew);

    // Session: what the coordinator does as a session starts, fails and ends.
    void begin(const DisplayHello& hello);
    DisplaySession::Handlers sessionHandlers();
    void sessionLive(DisplayId display, bool mirror);
    void sessionFailed(DisplaySession::Failure why, bool end);
    void displayLost(const std::string& reason);
    SettingsExchange::Handlers exchangeHandlers();

    // Touches, keys, snapshots and the cursor watch
    Companions builtInCompanions();
    void handle(const TouchEvent& touch);

    Services services_;
    Settings& settings_;
    // Guards the jobs the server's handlers post; before the server, which is made with them.
    Liveness alive_;

    Status status_ = Status::off;
    std::shared_ptr<DisplayServer> server_;
    std::shared_ptr<UsbLink> usb_;
    Companions companions_;
    // Shared with the handlers of the phone's session, which run on the server's queue.
    std::shared_ptr<PhoneInputQueue> input_ = std::make_shared<PhoneInputQueue>();
    Notices notices_;
    // The session streaming a display to the phone, and the settings kept in step with it.
    std::shared_ptr<DisplaySession> session_;
    SettingsExchange exchange_;
    RemoteInput remoteInput_;
    WindowPlacer placer_;
    WindowMover windowMover_;
    CursorWatch cursorWatch_;
    // Maps the phone's touches through the mover; lifts a touch still down at a session's end.
    TouchMapper touchMapper_;
    // Lets go of what a phone that has fallen silent holds.
    HeldInputWatch heldInput_;
    bool hasClient_ = false;
    // Which phones may connect, the pairing list and calling the phone.
    PhoneAdmission admission_;
    ObserverList<Property> observers_;
};

}  // namespace quarn
