#pragma once

#include "platform/Alerts.hpp"
#include "transport/DisplayServer.hpp"
#include "transport/wire/DisplayHello.hpp"

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace quarn {

// The line of unknown phones waiting for the user's answer: one admission alert at a time, a
// few phones waiting their turn behind it (beyond these the one waiting longest is pushed
// out), and the alert of a phone that has gone withdrawn at once. What an answer means, and
// what becomes of a phone pushed out, is the owner's: the queue only keeps the order. Main
// thread.
class AdmissionQueue {
public:
    // An unknown phone's hello, to ask the user about.
    struct Question {
        DisplayHello hello;
        bool isNew;
        int generation;
        DisplayServer::PeerIdentity peer;
    };
    struct Handlers {
        // Opens the alert for `question`; `answer` takes the user's answer, maybe before this
        // returns (an alert the desktop cannot show).
        std::function<Alerts::AlertId(const Question& question, std::function<void(bool)> answer)> open;
        // The user answered about `question`.
        std::function<void(const Question& question, bool consented)> answered;
        // `question` waited longest when the line was full and is not asked about.
        std::function<void(const Question& question)> pushedOut;
        // The phone of the open alert went; the alert is already withdrawn.
        std::function<void(const Question& question)> gaveUp;
    };

    // Phones that wait, while the alert is open for another, to be asked about in turn.
    static constexpr std::size_t kMaxWaiting = 4;

    // `alerts` withdraws the alert of a phone that has gone.
    AdmissionQueue(std::shared_ptr<Alerts> alerts, Handlers handlers);

    // Asks about `question` now, or after the phones before it.
    void ask(Question question);
    // The phone of connection `generation` went: its alert is withdrawn, or it leaves the line.
    void gone(int generation);

private:
    void askNext();
    void answered(int generation, bool consented);

    std::shared_ptr<Alerts> alerts_;
    Handlers handlers_;
    // The phone the alert is open for, and that alert.
    std::optional<Question> asked_;
    Alerts::AlertId askedAlert_ = 0;
    // Phones that said hello while the alert was open, oldest first.
    std::deque<Question> waitingToAsk_;
};

}  // namespace quarn
