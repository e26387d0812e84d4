#pragma once

#include "platform/EventFlags.hpp"

#include <QObject>

#include <cstdint>
#include <functional>

namespace quarn {

class Settings;

// Captures the next key combination as the new global shortcut. While recording it watches
// every key press that reaches the application (and consumes it, so nothing types and no
// shortcut fires); `setRecording` is told true when recording starts and false when it stops,
// so that the current shortcut reaches the application instead of toggling phone control.
//
// Main thread only.
class HotkeyRecorder : public QObject {
    Q_OBJECT
public:
    static constexpr std::uint16_t kEscapeKeyCode = 53;

    HotkeyRecorder(Settings& settings, std::function<void(bool)> setRecording, std::function<void()> beep);
    ~HotkeyRecorder() override;

    bool isRecording() const { return recording_; }
    bool hasMonitor() const { return monitoring_; }

    void startRecording();
    // Ends recording; does nothing when idle.
    void stopRecording();

    // One key press while recording: Escape without modifiers cancels, a key without control,
    // option or command beeps and is refused, anything else becomes the shortcut.
    void keyDown(std::uint16_t keyCode, EventFlags flags);

Q_SIGNALS:
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Settings& settings_;
    std::function<void(bool)> setRecording_;
    std::function<void()> beep_;
    bool recording_ = false;
    bool monitoring_ = false;
};

}  // namespace quarn
