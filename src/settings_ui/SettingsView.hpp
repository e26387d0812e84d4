#pragma once

#include "settings_ui/Animation.hpp"
#include "settings_ui/ArrangementView.hpp"
#include "settings_ui/GeneralCard.hpp"

#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quarn {

class CursorSection;
class DevicesSection;
class ExtendedDisplay;
class HotkeyRecorder;
class ModeCard;
class PhoneSection;
class RemoteAddressCard;
class Settings;
class SettingsHeader;
class SwitchingSection;

// The settings window's content, for the window's scrolling frame: a column of the header, the mode and display card,
// the phone's own settings (while the coordinator knows them), switching, cursor, the remote
// address (while this computer has one), the paired phones (while there are any) and the
// general card. Every control shows the models' current values and follows their changes; a
// control writes only what the user changes.
//
// Main thread only.
class SettingsView : public QWidget {
public:
    // What the view reaches beyond the two models.
    struct Services {
        // Told true when the shortcut recorder starts and false when it stops.
        std::function<void(bool)> setRecording;
        // The desktop's alert sound, for a shortcut the recorder refuses; empty: silence.
        std::function<void()> beep;
        // Required: the desktop's displays (`PhysicalDisplays::list`), for the arrangement.
        ArrangementView::DisplayLoader loadDisplays;
        // This computer's remote addresses; empty: `RemoteAddress::all`.
        std::function<std::vector<std::string>()> remoteAddresses;
        // Opens the desktop's language settings (`LanguageSettings::opener()`); empty where the
        // desktop has none, and the view then says where the language is set instead.
        std::function<void()> openLanguageSettings;
    };

    SettingsView(Settings& settings, ExtendedDisplay& extended, AutomaticUpdates& updater, Services services,
                 QWidget* parent = nullptr);
    ~SettingsView() override;

    // Shows the models' values now (changes are otherwise shown once the event loop runs, and
    // animated when they were made inside an animation).
    void refresh();

    // The elements of the column, in order, present or not.
    SettingsHeader& header() { return *header_; }
    ModeCard& modeCard() { return *mode_; }
    PhoneSection& phoneSection() { return *phone_; }
    SwitchingSection& switchingSection() { return *switching_; }
    CursorSection& cursorSection() { return *cursor_; }
    RemoteAddressCard& remoteAddressCard() { return *remote_; }
    DevicesSection& devicesSection() { return *devices_; }
    GeneralCard& generalCard() { return *general_; }
    HotkeyRecorder& recorder() { return *recorder_; }
    // The elements shown now, top to bottom.
    std::vector<QWidget*> presentElements() const;

protected:
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void scheduleRefresh();
    void showModels();
    // Tab goes through the controls in the order the page shows them, rows made later included.
    void orderTabStops();

    Settings& settings_;
    ExtendedDisplay& extended_;
    AutomaticUpdates& updater_;
    Services services_;
    HotkeyRecorder* recorder_;
    SettingsHeader* header_;
    ModeCard* mode_;
    PhoneSection* phone_;
    SwitchingSection* switching_;
    CursorSection* cursor_;
    RemoteAddressCard* remote_;
    DevicesSection* devices_;
    GeneralCard* general_;
    bool refreshPending_ = false;
    // The animation of a change that the pending refresh is to show.
    std::optional<Animation> pendingAnimation_;
    std::uint64_t settingsObserver_;
    std::uint64_t extendedObserver_;
    std::uint64_t updaterObserver_;
};

}  // namespace quarn
