/*
 * Turns key events from the whole application into a stored shortcut. `startRecording` installs an
 * application-wide event filter, which translates each press into a Mac key code and flags and
 * passes them to `keyDown`. That method cancels, refuses or stores; cancelling and storing both
 * end in `stopRecording`, which removes the filter.
 */
#include "settings_ui/HotkeyRecorder.hpp"

#include "model/Settings.hpp"
#include "platform/linux/XKeyMap.hpp"

#include <QCoreApplication>
#include <QKeyEvent>

namespace quarn {

HotkeyRecorder::HotkeyRecorder(Settings& settings, std::function<void(bool)> setRecording, std::function<void()> beep)
    : settings_(settings), setRecording_(std::move(setRecording)), beep_(std::move(beep))
{}

HotkeyRecorder::~HotkeyRecorder()
{
    stopRecording();
}

void HotkeyRecorder::startRecording()
{
    if (recording_) return;
    recording_ = true;
    if (setRecording_) setRecording_(true);
    if (auto* application = QCoreApplication::instance()) {
        application->installEventFilter(this);
        // Kept apart from `recording_`: without an application object there is no filter, yet
        // recording still runs and `keyDown` can be called directly.
        monitoring_ = true;
    }
    Q_EMIT changed();
}

void HotkeyRecorder::stopRecording()
{
    if (monitoring_) {
        if (auto* application = QCoreApplication::instance()) application->removeEventFilter(this);
        monitoring_ = false;
    }
    // The flag is cleared before anyone is told, so a listener that asks finds the recorder idle,
    // and a second stop notifies nobody.
    bool wasRecording = recording_;
    recording_ = false;
    if (wasRecording) {
        if (setRecording_) setRecording_(false);
        Q_EMIT changed();
    }
}

void HotkeyRecorder::keyDown(std::uint16_t keyCode, EventFlags flags)
{
    if (!recording_) return;
    // Escape with a stored modifier is not a cancel; it goes through the same tests as other keys.
    if (keyCode == kEscapeKeyCode && (flags & Hotkey::kStoredModifiers) == 0) {
        stopRecording();
    } else if ((flags & Hotkey::kRequiredModifiers) == 0) {
        if (beep_) beep_();
    } else {
        settings_.setHotkey(Hotkey{keyCode, flags & Hotkey::kStoredModifiers});
        stopRecording();
    }
}

bool HotkeyRecorder::eventFilter(QObject*, QEvent* event)
{
    if (!monitoring_) return false;
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Taken here, the press arrives as a key press rather than firing a shortcut.
        event->accept();
        return true;
    case QEvent::KeyRelease: return true;
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        auto keyCode = XKeyMap::macKeyCode(key->nativeScanCode());
        // A modifier pressed alone is swallowed without a beep, as the combination is still being
        // built.
        if (keyCode && XKeyMap::isModifierKey(*keyCode)) return true;
        EventFlags flags = XKeyMap::flagsFromState(key->nativeModifiers());
        if (keyCode) {
            keyDown(*keyCode, flags);
        } else if (beep_) {
            // A key the shortcut cannot name.
            beep_();
        }
        return true;
    }
    default: return false;
    }
}

}  // namespace quarn
