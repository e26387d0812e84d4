#pragma once

#include "settings_ui/Card.hpp"

namespace quarn {

class CaptionText;
class ExtendedDisplay;
class PopUpMenu;
class Row;
class SegmentedTabs;
class Settings;
class SwitchRow;

// The mode (phone control or the extended display) with the extended display's status note,
// and the extended display's video quality, display size and notebook fit.
class ModeCard : public Card {
public:
    ModeCard(Settings& settings, ExtendedDisplay& extended, QWidget* parent = nullptr);

    // Shows the models' current values and the texts of the current language and phone.
    void refresh();

    SegmentedTabs& mode() { return *mode_; }
    // Hidden while the extended display is off.
    CaptionText& note() { return *note_; }
    PopUpMenu& quality() { return *quality_; }
    PopUpMenu& size() { return *size_; }
    SwitchRow& notebookFit() { return *notebookFit_; }

private:
    Settings& settings_;
    ExtendedDisplay& extended_;
    SegmentedTabs* mode_;
    Row* modeRow_;
    CaptionText* note_;
    PopUpMenu* quality_;
    Row* qualityRow_;
    CaptionText* qualityHelp_;
    PopUpMenu* size_;
    Row* sizeRow_;
    CaptionText* sizeHelp_;
    SwitchRow* notebookFit_;
    CaptionText* notebookFitHelp_;
};

}  // namespace quarn
