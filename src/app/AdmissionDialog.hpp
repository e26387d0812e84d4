#pragma once

#include "app/AlertDialog.hpp"
#include "app/AnswerKeyGate.hpp"
#include "platform/Alerts.hpp"

class QLabel;

namespace quarn {

// The question whether a new phone may connect, made once and asked again for each phone with
// its texts and code set in place (making a dialog costs the main thread milliseconds, and any
// host on the network can say hello as a new phone). It comes to the front without taking the
// keyboard from the window the user is typing in, and Return, Enter and Space answer it only
// once it has been shown focused for a moment (`AnswerKeyGate`), so that keys meant for another
// window are never taken for consent; a click answers at once, unless the question has just
// been replaced by another phone's under the pointer. Main thread.
class AdmissionDialog final : public AlertDialog {
public:
    static constexpr int kCodePointSize = 30;
    static constexpr int kCodeMinimumWidth = 220;

    explicit AdmissionDialog(const Clock& clock);

    // Asks about `alert` in place of what the dialog asked before.
    void setAdmission(const Alerts::Admission& alert);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    AdmissionDialog(const Clock& clock, QLabel* code);

    QLabel* code_;
    AnswerKeyGate keys_;
};

}  // namespace quarn
