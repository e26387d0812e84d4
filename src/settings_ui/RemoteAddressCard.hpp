#pragma once

#include "settings_ui/Card.hpp"

class QLabel;
class QPushButton;

namespace quarn {

class CaptionText;
class Row;

// This computer's address for a phone outside the local network (over a tunnel or overlay
// network), selectable and copied to the clipboard on request.
class RemoteAddressCard : public Card {
public:
    explicit RemoteAddressCard(QWidget* parent = nullptr);

    // Shows `address` exactly as given.
    void refresh(const QString& address);

    QLabel& address() { return *address_; }
    QPushButton& copyButton() { return *copy_; }

private:
    Row* row_;
    QLabel* address_;
    QPushButton* copy_;
    CaptionText* help_;
};

}  // namespace quarn
