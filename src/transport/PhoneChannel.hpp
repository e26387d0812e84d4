#pragma once

#include "base/Bytes.hpp"
#include "base/Cancellable.hpp"
#include "base/SerialQueue.hpp"
#include "transport/VideoFlow.hpp"
#include "transport/wire/WireType.hpp"

#include <atomic>
#include <functional>
#include <memory>

namespace quarn {

class SecureLink;

// What the display server sends its active phone, under flow control: every message is counted
// in flight through a `VideoFlow` (afresh for each phone) until the phone's link has written it
// out, a non-key video frame is dropped while the stream is congested, with a key frame asked
// for, and a phone that leaves `VideoFlow::kMaxBytesInFlight` unread is given up, as is one
// that leaves video unacknowledged and sends nothing at all for about `kUnansweredSeconds`.
//
// Used on `queue`, the server's, where the handlers are called too: the server hands it each
// admitted phone's link with `open` and lets it go with `close`. `behind` and `wired` may be read
// from any thread.
class PhoneChannel final : public std::enable_shared_from_this<PhoneChannel> {
public:
    // A phone acknowledges every video frame it receives. One whose app has frozen (its system
    // still keeps the connection open) stops, and the capture holds frames back from then on: its
    // display would stay on the desktop, unseen, with the windows on it, for as long as it stays
    // frozen. Such a phone is given up between `kUnansweredSeconds` - `kAnswerCheckSeconds` and
    // `kUnansweredSeconds` after the last message it sent; a phone with nothing to acknowledge
    // (an unchanging screen) may stay silent for ever.
    static constexpr double kUnansweredSeconds = 30.0;
    static constexpr double kAnswerCheckSeconds = 5.0;

    // What the owner must do.
    struct Handlers {
        // The phone leaves too much unread: it is to be closed (and the channel let go of it).
        std::function<void()> stalled;
        // The phone leaves video unacknowledged and has sent nothing for `kUnansweredSeconds`:
        // it is to be closed (and the channel let go of it).
        std::function<void()> unanswered;
        // The video stream is congested and a key frame is wanted.
        std::function<void()> needKeyFrame;
        // The video stream has stopped being behind.
        std::function<void()> caughtUp;
    };

    static std::shared_ptr<PhoneChannel> make(std::shared_ptr<SerialQueue> queue, Handlers handlers);

    // From now on messages go to `link`, counted afresh; the stream is not behind. `wired`: the
    // phone came over the USB bridge. `owner` is what the handlers call into: a completion that
    // comes after it has gone changes nothing and calls nothing.
    void open(std::shared_ptr<SecureLink> link, bool wired, std::weak_ptr<const void> owner);

    // The phone is gone: messages are dropped until the next `open`, and completions of what was
    // handed to it change nothing. `behind` keeps its last value until then.
    void close();

    // One message to the phone; dropped when there is none.
    void send(WireType type, const Bytes& payload);

    // One `video` message: a key frame always goes; a non-key frame is dropped while the stream
    // is congested (asking once for a key frame) and then until the next key frame.
    void sendVideo(const Bytes& payload, bool isKey);

    // The phone has acknowledged a video frame.
    void acked();

    // The phone sent a message (of any kind).
    void heard() { heard_ = true; }

    // What the flow control last said of the stream (`VideoFlow::behind`). Any thread.
    bool behind() const { return behind_; }

    // The phone came over the USB bridge; false while there is none. Any thread.
    bool wired() const { return wired_; }

    PhoneChannel(std::shared_ptr<SerialQueue> queue, Handlers handlers);

private:
    void written(const std::shared_ptr<SecureLink>& link, std::size_t size);
    void updateBehind();
    void checkAnswers();

    const std::shared_ptr<SerialQueue> queue_;
    const Handlers handlers_;
    std::shared_ptr<SecureLink> link_;
    std::weak_ptr<const void> owner_;
    VideoFlow flow_;
    // Checks every `kAnswerCheckSeconds` while a phone is open whether it still answers.
    Cancellable answerCheck_;
    bool heard_ = false;
    // Checks in a row that found video unacknowledged and nothing heard.
    int silentChecks_ = 0;
    // Written on the queue, read anywhere.
    std::atomic<bool> behind_{false};
    std::atomic<bool> wired_{false};
};

}  // namespace quarn
