#pragma once

#include "transport/net/Connection.hpp"
#include "transport/net/Lifecycle.hpp"

#include <sys/uio.h>

#include <deque>
#include <memory>
#include <mutex>

namespace quarn {

// The part of a connection that every byte stream shares: states, the order of receives and
// sends, their completions and cancelling. A subclass moves the bytes (a socket, a memory pipe)
// through the hooks below, which run on the connection's queue.
class StreamConnection : public Connection, public std::enable_shared_from_this<StreamConnection> {
public:
    void setStateHandler(StateHandler handler) override;
    State state() const override;
    void start(SerialQueue& queue) override;
    void cancel() override;
    void receive(std::size_t minimumIncompleteLength, std::size_t maximumLength, ReceiveCompletion completion) override;
    void send(Bytes content, SendCompletion completion) override;
    bool inputWaiting() const override;

protected:
    enum class Io { progress, wouldBlock, endOfStream, failed };

    // Begins opening the stream; calls `becomeReady()` or `fail()` now or from a later `opening()`.
    virtual void open() = 0;
    // Called on each service while the stream is still opening.
    virtual void opening() {}
    // Appends up to `maximum` bytes (at least 1 on progress) to `into`; sets `error` on failure.
    virtual Io read(Bytes& into, std::size_t maximum, int& error) = 0;
    // Writes from `parts`; sets `written` on progress and `error` on failure.
    virtual Io write(const iovec* parts, int count, std::size_t& written, int& error) = 0;
    // Bytes that `read` would take at once are waiting.
    virtual bool hasBytesToRead() const = 0;
    // Asks for one more `service()` once the stream can be read or written, as requested.
    virtual void waitFor(bool readable, bool writable) = 0;
    // Releases the stream; nothing is read or written after it.
    virtual void close() = 0;

    void becomeReady();
    void fail(int error);
    // Schedules one service on the queue; callable from any thread.
    void scheduleService();

    SerialQueue* queue() const;

private:
    struct PendingReceive {
        std::size_t minimum;
        std::size_t maximum;
        ReceiveCompletion completion;
    };
    struct PendingSend {
        Bytes content;
        std::size_t offset;
        SendCompletion completion;
    };

    void service();
    bool serviceReceives();  // true when waiting for the stream to become readable
    bool serviceSends();     // true when waiting for the stream to become writable
    void finishCancel();
    void failPending(const ConnectionError& error);

    Lifecycle<State> life_;
    std::mutex mutex_;  // guards the two below
    bool serviceQueued_ = false;
    std::deque<PendingSend> sends_;

    // Touched on the queue only.
    std::optional<ConnectionError> failure_;
    std::deque<PendingReceive> receives_;
    Bytes partial_;
    bool endOfStream_ = false;
};

}  // namespace quarn
