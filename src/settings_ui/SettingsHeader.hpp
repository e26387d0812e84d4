#pragma once

#include "settings_ui/Card.hpp"

class QLabel;

namespace quarn {

class CaptionText;

// The header card: the application's icon (56 by 56), its name and its version.
class SettingsHeader : public Card {
public:
    explicit SettingsHeader(QWidget* parent = nullptr);

    void refresh();

    QLabel& name() { return *name_; }
    CaptionText& version() { return *version_; }

    // The application's version string, or an em dash when it has none.
    static QString versionText();

private:
    QLabel* icon_;
    QLabel* name_;
    CaptionText* version_;
};

}  // namespace quarn
