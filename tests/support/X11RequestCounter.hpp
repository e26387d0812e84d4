#pragma once

#include <functional>
#include <string>

struct _XDisplay;

namespace quarn::testing {

// Counts the requests that X clients send to a server while it records, through the server's
// RECORD extension: for checking that something asks the server nothing. Only clients that
// connect after the counter was made are counted (not the test's own earlier connections, nor
// the counter's).
class X11RequestCounter {
public:
    explicit X11RequestCounter(const std::string& displayName);
    ~X11RequestCounter();

    X11RequestCounter(const X11RequestCounter&) = delete;
    X11RequestCounter& operator=(const X11RequestCounter&) = delete;

    // False when the server has no RECORD extension or could not be reached.
    bool ready() const { return context_ != 0; }
    // Starts counting from 0 once the server records; false when it did not start.
    bool start();
    // Stops and answers the requests counted since `start`, all of them delivered; -1 when the
    // server did not finish the recording.
    long stop();

    // What the recording has delivered so far.
    struct Tally {
        long requests = 0;
        bool started = false;
        bool ended = false;
    };

private:
    // Reads what the recording delivered until `arrived` holds or 5 s pass.
    void awaitData(const std::function<bool()>& arrived);

    _XDisplay* control_ = nullptr;
    _XDisplay* data_ = nullptr;
    unsigned long context_ = 0;
    Tally tally_;
};

}  // namespace quarn::testing
