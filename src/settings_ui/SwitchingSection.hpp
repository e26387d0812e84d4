#pragma once

#include "settings_ui/ArrangementView.hpp"
#include "settings_ui/Section.hpp"

class QLabel;
class QPushButton;

namespace quarn {

class CaptionText;
class HotkeyRecorder;
class Row;
class Settings;
class SliderRow;
class SwitchRow;

// How control passes between the computer and the phone: the global shortcut with its
// recorder, edge switching, and while edge switching is on the arrangement of the phone beside
// the displays and the return distance.
class SwitchingSection : public Section {
public:
    // The return-distance slider's range; it shows 4300 - duoSpan.
    static constexpr double kNearest = 300;
    static constexpr double kFarthest = 4000;
    static constexpr double kSpanPlusDistance = 4300;
    static constexpr int kArrangementHeight = 190;

    SwitchingSection(Settings& settings, HotkeyRecorder& recorder, ArrangementView::DisplayLoader loadDisplays,
                     QWidget* parent = nullptr);

    void refresh();

    QLabel& shortcutLabel() { return *shortcut_; }
    QPushButton& shortcutButton() { return *shortcutButton_; }
    SwitchRow& edgeSwitch() { return *edgeSwitch_; }
    // Present only while edge switching is on.
    QWidget& edgeBlock() { return *edgeBlock_; }
    ArrangementView* arrangement() { return arrangement_; }
    CaptionText& arrangementNote() { return *arrangementNote_; }
    SliderRow& returnDistance() { return *returnDistance_; }
    CaptionText& returnDistanceHelp() { return *returnDistanceHelp_; }

private:
    void showEdgeBlock(bool present);

    Settings& settings_;
    HotkeyRecorder& recorder_;
    ArrangementView::DisplayLoader loadDisplays_;
    Row* shortcutRow_;
    QLabel* shortcut_;
    QPushButton* shortcutButton_;
    SwitchRow* edgeSwitch_;
    QWidget* edgeBlock_;
    QWidget* arrangementBlock_;
    ArrangementView* arrangement_ = nullptr;
    CaptionText* arrangementNote_;
    SliderRow* returnDistance_;
    CaptionText* returnDistanceHelp_;
};

}  // namespace quarn
