#pragma once

#include <QDialog>

#include <string>

class QDialogButtonBox;
class QLabel;
class QPushButton;

namespace quarn {

// The look every alert shares: the window titled with the application's name, the question as
// the dialog's bold first line (a title bar would only repeat it), the body, an optional
// accessory below it, and the buttons, the first the default. Its texts can be set again while it
// is shown. Main thread.
class AlertDialog : public QDialog {
public:
    // `accessory` (may be null) is taken by the dialog.
    explicit AlertDialog(QWidget* accessory = nullptr);

    // An empty `cancel` leaves the one button `confirm`.
    void setTexts(const std::string& title, const std::string& body, const std::string& confirm,
                  const std::string& cancel);

protected:
    QDialogButtonBox* buttons() const { return buttons_; }

private:
    QLabel* title_;
    QLabel* body_;
    QDialogButtonBox* buttons_;
    QPushButton* confirm_;
    QPushButton* cancel_ = nullptr;
};

}  // namespace quarn
