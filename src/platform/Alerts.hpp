#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace quarn {

// Questions the application puts to the user in an alert.
//
// Contract: called on the main thread. `answer` is called exactly once, on the main thread:
// after the user has decided (other main-thread jobs may run meanwhile), or before the call
// returns when the desktop cannot ask; an admission alert withdrawn before that is never
// answered. The alert brings the application to the front and is modal for the application.
class Alerts {
public:
    // A new phone asks to be admitted. The texts are localised by the caller.
    struct Admission {
        std::string title;    // names the phone
        std::string body;     // asks the user to compare the code with the phone's
        std::string code;     // the handshake's code, "123 456": shown large, monospaced digits,
                              // centred, at least 220 points wide; read out without blanks
        std::string confirm;  // the first (default) button
        std::string cancel;   // the second button
    };

    // A yes-or-no question: unpairing the dongle, forgetting a phone, missing permissions. With
    // no `cancel` it is a notice with the one button `confirm`.
    struct Question {
        std::string title;
        std::string body;
        std::string confirm;  // the first (default) button
        std::string cancel;   // the second button; empty for none
    };

    // Names an admission alert for `withdraw`.
    using AlertId = std::uint64_t;

    virtual ~Alerts() = default;

    // Answers true exactly when the user chose `confirm`. The caller keeps one admission alert
    // open at a time; a desktop may answer an open one false when asked again. The alert never
    // takes the keyboard from the window the user is typing in, and a key answers it only once
    // it has had the keyboard for a moment.
    virtual AlertId askToAdmit(const Admission& alert, std::function<void(bool)> answer) = 0;
    // Closes admission alert `id` without an answer (the phone it asks about has gone). Nothing
    // happens when it has been answered already.
    virtual void withdraw(AlertId id) = 0;
    // Answers true exactly when the user chose `confirm`.
    virtual void ask(const Question& question, std::function<void(bool)> answer) = 0;
};

}  // namespace quarn
