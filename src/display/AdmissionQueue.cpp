#include "display/AdmissionQueue.hpp"

#include <utility>

namespace quarn {

AdmissionQueue::AdmissionQueue(std::shared_ptr<Alerts> alerts, Handlers handlers)
    : alerts_(std::move(alerts)), handlers_(std::move(handlers))
{}

void AdmissionQueue::ask(Question question)
{
    // One alert at a time, and only a few phones waiting for theirs: any host on the network can
    // say hello as a new phone.
    waitingToAsk_.push_back(std::move(question));
    if (waitingToAsk_.size() > kMaxWaiting) {
        Question pushedOut = std::move(waitingToAsk_.front());
        waitingToAsk_.pop_front();
        handlers_.pushedOut(pushedOut);
    }
    askNext();
}

void AdmissionQueue::askNext()
{
    if (asked_ || waitingToAsk_.empty()) return;
    asked_ = std::move(waitingToAsk_.front());
    waitingToAsk_.pop_front();
    const int generation = asked_->generation;
    Alerts::AlertId alert =
        handlers_.open(*asked_, [this, generation](bool consented) { answered(generation, consented); });
    // An alert the desktop cannot show is answered before it returns.
    if (asked_ && asked_->generation == generation) askedAlert_ = alert;
}

void AdmissionQueue::answered(int generation, bool consented)
{
    if (!asked_ || asked_->generation != generation) return;
    Question question = std::move(*asked_);
    asked_.reset();
    handlers_.answered(question, consented);
    askNext();
}

void AdmissionQueue::gone(int generation)
{
    if (asked_ && asked_->generation == generation) {
        // Nothing is left to admit: the alert goes at once, and the next phone is asked about.
        alerts_->withdraw(askedAlert_);
        Question question = std::move(*asked_);
        asked_.reset();
        handlers_.gaveUp(question);
        askNext();
        return;
    }
    std::erase_if(waitingToAsk_, [generation](const Question& waiting) { return waiting.generation == generation; });
}

}  // namespace quarn
