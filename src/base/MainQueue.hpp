#pragma once

#include "base/SerialQueue.hpp"

namespace quarn {

// The main thread's queue. Besides jobs and timers it watches file descriptors for read
// readiness (the serial port's read source runs here).
class MainQueue : public SerialQueue {
public:
    // Calls `onReadable` on this queue each time `fd` has data to read (or has reached end of
    // file or an error), until the handle is cancelled. The caller keeps `fd` open meanwhile.
    virtual Cancellable watchReadable(int fd, Job onReadable) = 0;
};

}  // namespace quarn
