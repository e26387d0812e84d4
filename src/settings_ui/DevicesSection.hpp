#pragma once

#include "model/PairedPhone.hpp"
#include "settings_ui/Section.hpp"

#include <optional>
#include <vector>

class QLocale;
class QMessageBox;
class QPushButton;

namespace quarn {

class CaptionText;
class ExtendedDisplay;
class Settings;

// The remembered phones, most recent first, each with its name, the day it was last used and a
// button that forgets it once the user confirms.
class DevicesSection : public Section {
public:
    DevicesSection(Settings& settings, ExtendedDisplay& extended, QWidget* parent = nullptr);

    void refresh();

    // One row per phone, in list order.
    struct RowWidgets {
        QWidget* row;
        CaptionText* lastUsed;
        QPushButton* revoke;
    };
    const std::vector<RowWidgets>& rows() const { return rows_; }
    // The dividers between rows, in order.
    std::vector<QWidget*> dividers() const { return dividers_; }

    // The phone whose removal waits for confirmation, and its alert (none when idle).
    const std::optional<PairedPhone>& revoking() const { return revoking_; }
    QMessageBox* alert() const { return alert_; }

    // The last-use line's date: long style, no time, in the locale of the texts' language.
    static QString longDate(const Date& date);
    static QLocale textLocale();

private:
    void rebuildRows();
    void confirm(const PairedPhone& phone);

    Settings& settings_;
    ExtendedDisplay& extended_;
    QWidget* list_;
    CaptionText* help_;
    std::vector<PairedPhone> shown_;
    std::vector<RowWidgets> rows_;
    std::vector<QWidget*> dividers_;
    std::optional<PairedPhone> revoking_;
    QMessageBox* alert_ = nullptr;
};

}  // namespace quarn
