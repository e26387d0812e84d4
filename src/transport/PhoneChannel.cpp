/*
 * Passes framed messages to the open phone's link, counting each frame's bytes in `send` and
 * taking the same number off in `written` once the link completes. `updateBehind` recomputes the
 * stream's state after a completion, an acknowledgement or a video frame, while a repeating check
 * watches for silence. The link, flow and counters carry no lock, so link completions hop to
 * `queue_` before touching them.
 */
#include "transport/PhoneChannel.hpp"

#include "transport/link/SecureLink.hpp"
#include "transport/wire/Wire.hpp"

#include <utility>

namespace quarn {

std::shared_ptr<PhoneChannel> PhoneChannel::make(std::shared_ptr<SerialQueue> queue, Handlers handlers)
{
    return std::make_shared<PhoneChannel>(std::move(queue), std::move(handlers));
}

PhoneChannel::PhoneChannel(std::shared_ptr<SerialQueue> queue, Handlers handlers)
    : queue_(std::move(queue)), handlers_(std::move(handlers))
{}

void PhoneChannel::open(std::shared_ptr<SecureLink> link, bool wired, std::weak_ptr<const void> owner)
{
    link_ = std::move(link);
    owner_ = std::move(owner);
    wired_ = wired;
    flow_ = VideoFlow();
    behind_ = false;
    heard_ = false;
    silentChecks_ = 0;
    answerCheck_.cancel();
    answerCheck_ = queue_->every(kAnswerCheckSeconds, [weakSelf = weak_from_this()] {
        if (auto self = weakSelf.lock()) self->checkAnswers();
    });
}

void PhoneChannel::close()
{
    link_.reset();
    wired_ = false;
    answerCheck_.cancel();
}

void PhoneChannel::send(WireType type, const Bytes& payload)
{
    if (!link_) return;
    Bytes frame = Wire::frame(type, payload);
    const std::size_t size = frame.size();
    if (!flow_.handOver(size)) {
        handlers_.stalled();
        return;
    }
    std::weak_ptr<PhoneChannel> weakSelf = weak_from_this();
    // Held weakly so that a pending write does not itself keep a closed link alive; `written`
    // compares it, so bytes of an earlier phone never come off the new phone's count.
    std::weak_ptr<SecureLink> writtenTo = link_;
    link_->send(frame, [weakSelf, writtenTo, size](const std::optional<ConnectionError>&) {
        auto self = weakSelf.lock();
        if (!self) return;
        self->queue_->async([weakSelf, writtenTo, size] {
            if (auto self = weakSelf.lock()) self->written(writtenTo.lock(), size);
        });
    });
}

void PhoneChannel::written(const std::shared_ptr<SecureLink>& link, std::size_t size)
{
    // A completion for a phone that is no longer the open one changes nothing, nor one that
    // comes after the owner has gone.
    if (!link_ || link_ != link) return;
    // Held until return, so what `caughtUp` calls into cannot be destroyed midway.
    const std::shared_ptr<const void> owner = owner_.lock();
    if (!owner) return;
    flow_.written(size);
    updateBehind();
}

void PhoneChannel::sendVideo(const Bytes& payload, bool isKey)
{
    if (!link_) return;
    switch (flow_.video(isKey)) {
    case VideoFlow::Frame::send: break;
    case VideoFlow::Frame::dropAndAskForKey: handlers_.needKeyFrame(); return;
    case VideoFlow::Frame::drop: return;
    }
    send(WireType::video, payload);
    updateBehind();
}

void PhoneChannel::acked()
{
    flow_.acked();
    updateBehind();
}

// With 30 and 5 seconds the limit is 25: the fourth silent check in a row gives 20 and returns,
// the fifth gives 25 and reports the phone.
void PhoneChannel::checkAnswers()
{
    if (!link_ || !owner_.lock()) return;
    if (heard_ || !flow_.awaitingAck()) {
        heard_ = false;
        silentChecks_ = 0;
        return;
    }
    // The first silent check may come up to one interval after the phone's last message.
    if (++silentChecks_ * kAnswerCheckSeconds < kUnansweredSeconds - kAnswerCheckSeconds) return;
    // Stopped first, so one silence is not reported again at the next check.
    answerCheck_.cancel();
    handlers_.unanswered();
}

void PhoneChannel::updateBehind()
{
    const bool now = flow_.behind();
    // The exchange yields the earlier value, so `caughtUp` runs only on a change from behind to
    // not behind.
    if (behind_.exchange(now) && !now) handlers_.caughtUp();
}

}  // namespace quarn
