#pragma once

#include "model/PairedPhone.hpp"
#include "settings_ui/Section.hpp"

#include <optional>
#include <vector>

class QLabel;
class QLocale;
class QMessageBox;
class QPushButton;

namespace quarn {

class CaptionText;
class ExtendedDisplay;
class Settings;

// The remembered phones, most recent first, each with its name, the day it was last used and a
// button that forgets it once the user confirms. A phone's row lives as long as the phone is
// listed: a phone that connects again (renewing its date and coming first) keeps its row, so
// that a click on its button is never lost to a row made anew.
class DevicesSection : public Section {
public:
    DevicesSection(Settings& settings, ExtendedDisplay& extended, QWidget* parent = nullptr);

    void refresh();

    // One row per phone, in list order.
    struct RowWidgets {
        QWidget* row;
        QLabel* name;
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
    void showRows();
    RowWidgets makeRow(const Bytes& key);
    void confirm(const Bytes& key);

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
