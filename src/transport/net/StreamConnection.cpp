/*
 * Runs the queues of receives and sends over a byte stream whose reading and writing a subclass
 * supplies. Requests go into two deques and scheduleService() posts one job to the connection's
 * queue; that job, service(), moves bytes until the stream blocks, then asks waitFor() for another
 * turn. Sends and the serviceQueued_ flag are shared between threads under mutex_, while receives,
 * the partial input and the stored failure belong to the queue alone. Completions run with the
 * mutex released, because they may call send(), which takes it.
 */
#include "transport/net/StreamConnection.hpp"

#include <algorithm>
#include <cerrno>
#include <vector>

namespace quarn {

namespace {
// Parts gathered into one write; more messages wait for the next write.
constexpr int kMaxWriteParts = 64;
}  // namespace

void StreamConnection::setStateHandler(StateHandler handler)
{
    life_.setHandler(std::move(handler));
}

Connection::State StreamConnection::state() const
{
    return life_.state();
}

SerialQueue* StreamConnection::queue() const
{
    return life_.queue();
}

void StreamConnection::start(SerialQueue& queue)
{
    life_.start(queue, [weak = weak_from_this()] {
        auto self = weak.lock();
        // A cancel can arrive before this job runs; opening then would acquire a stream that
        // close() has already been asked to release.
        if (!self || self->life_.cancelRequested()) return;
        self->life_.report(State::preparing, std::nullopt);
        self->open();
    });
}

void StreamConnection::cancel()
{
    life_.cancel([this] { close(); },
                 [weak = weak_from_this()] {
                     if (auto self = weak.lock()) self->finishCancel();
                 });
}

void StreamConnection::finishCancel()
{
    // close() is also handed to life_.cancel() above, so a subclass must accept a second call.
    close();
    life_.reportCancelled();
    failPending(ConnectionError(ECANCELED));
}

void StreamConnection::receive(std::size_t minimumIncompleteLength, std::size_t maximumLength,
                               ReceiveCompletion completion)
{
    // The maximum is settled first because std::clamp needs its lower bound not to exceed its
    // upper one. A request of (0, 0) becomes 1 to 1, and (10, 4) becomes 4 to 4.
    std::size_t maximum = std::max<std::size_t>(maximumLength, 1);
    std::size_t minimum = std::clamp<std::size_t>(minimumIncompleteLength, 1, maximum);
    receives_.push_back({minimum, maximum, std::move(completion)});
    scheduleService();
}

void StreamConnection::send(Bytes content, SendCompletion completion)
{
    {
        std::lock_guard lock(mutex_);
        sends_.push_back({std::move(content), 0, std::move(completion)});
    }
    scheduleService();
}

bool StreamConnection::inputWaiting() const
{
    return !partial_.empty() || hasBytesToRead();
}

void StreamConnection::scheduleService()
{
    SerialQueue* target = life_.queue();
    // Without a queue nothing is lost: the request stays in its deque, and becomeReady() schedules
    // the service that picks it up.
    if (!target) return;
    {
        std::lock_guard lock(mutex_);
        // Requests made while a service is already queued share that one. service() clears the
        // flag before it looks at the deques, so a request made during its run queues another.
        if (serviceQueued_) return;
        serviceQueued_ = true;
    }
    target->async([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->service();
    });
}

void StreamConnection::becomeReady()
{
    life_.report(State::ready, std::nullopt);
    scheduleService();
}

void StreamConnection::fail(int error)
{
    State current = life_.state();
    if (life_.cancelRequested() || current == State::failed || current == State::cancelled) return;
    // Stored before the state is reported, since service() dereferences failure_ whenever it finds
    // the state failed.
    failure_ = ConnectionError(error);
    close();
    life_.report(State::failed, failure_);
    failPending(*failure_);
}

void StreamConnection::failPending(const ConnectionError& error)
{
    std::deque<PendingSend> sends;
    {
        std::lock_guard lock(mutex_);
        // Swapping the deques out lets a completion call send() or receive() again without
        // changing the container being walked; such a new request waits for the next service.
        sends.swap(sends_);
    }
    std::deque<PendingReceive> receives;
    receives.swap(receives_);
    for (auto& r : receives) r.completion({}, false, error);
    for (auto& s : sends) {
        if (s.completion) s.completion(error);
    }
}

void StreamConnection::service()
{
    {
        std::lock_guard lock(mutex_);
        serviceQueued_ = false;
    }
    State current = life_.state();
    if (life_.cancelRequested()) {
        // Completions handed over after the cancel still run once, with the cancel's error.
        if (current == State::cancelled) failPending(ConnectionError(ECANCELED));
        return;
    }
    if (current == State::failed) {
        failPending(*failure_);
        return;
    }
    if (current == State::preparing) {
        opening();
        // opening() may have called becomeReady() or fail(), so the state is read again; a stream
        // that just became ready is served in this same run.
        current = life_.state();
    }
    if (current != State::ready) return;
    bool wantRead = serviceReceives();
    bool wantWrite = serviceSends();
    // Completions run by the two calls above may have cancelled the connection, and a closed
    // stream must not be waited on.
    if (life_.cancelRequested() || life_.state() != State::ready) return;
    if (wantRead || wantWrite) waitFor(wantRead, wantWrite);
}

bool StreamConnection::serviceReceives()
{
    while (!receives_.empty()) {
        if (life_.cancelRequested() || life_.state() != State::ready) return false;
        PendingReceive& front = receives_.front();
        // Bytes gather in partial_ across services until the minimum is met. With a minimum of 4
        // and a maximum of 10, a first read of 3 bytes leads to another asking for up to 7. At the
        // end of the stream whatever is there is delivered, even nothing.
        if (!endOfStream_ && partial_.size() < front.minimum) {
            int error = 0;
            switch (read(partial_, front.maximum - partial_.size(), error)) {
            case Io::progress: continue;
            case Io::wouldBlock: return true;
            case Io::endOfStream: endOfStream_ = true; break;
            case Io::failed: fail(error); return false;
            }
        }
        // The receive and its bytes are taken out before the completion runs, as that may queue
        // another receive or cancel.
        PendingReceive done = std::move(front);
        receives_.pop_front();
        Bytes content;
        content.swap(partial_);
        done.completion(std::move(content), endOfStream_, std::nullopt);
        // One completion per service, so a busy stream does not starve the queue's other jobs.
        if (!receives_.empty()) scheduleService();
        return false;
    }
    return false;
}

bool StreamConnection::serviceSends()
{
    std::vector<SendCompletion> done;
    bool blocked = false;
    int error = 0;
    std::size_t written = 0;
    for (;;) {
        iovec parts[kMaxWriteParts];
        int count = 0;
        {
            // Takes what was written off the front, then gathers what is left. Other threads
            // only append, and a deque keeps its elements in place, so the parts stay valid
            // while the lock is released for the write.
            std::lock_guard lock(mutex_);
            // Suppose messages of 100 and 50 bytes are queued and a write took 120: the first is
            // popped, the second moves to offset 20, and its last 30 bytes are gathered next. An
            // empty message at the front is popped without any write.
            while (!sends_.empty()) {
                PendingSend& front = sends_.front();
                std::size_t take = std::min(written, front.content.size() - front.offset);
                front.offset += take;
                written -= take;
                if (front.offset < front.content.size()) break;
                done.push_back(std::move(front.completion));
                sends_.pop_front();
            }
            for (auto it = sends_.begin(); it != sends_.end() && count < kMaxWriteParts; ++it) {
                std::size_t left = it->content.size() - it->offset;
                if (left > 0) parts[count++] = {it->content.data() + it->offset, left};
            }
        }
        if (count == 0) break;
        Io io = write(parts, count, written, error);
        // Progress of zero bytes is treated as blocked, otherwise the loop would spin.
        if (io == Io::wouldBlock || (io == Io::progress && written == 0)) {
            blocked = true;
            break;
        }
        if (io != Io::progress) break;
    }
    for (auto& completion : done) {
        if (completion) completion(std::nullopt);
    }
    // Failing comes after the completions above, so messages that were fully written report
    // success and only the rest get the error.
    if (error != 0) fail(error);
    return blocked;
}

}  // namespace quarn
