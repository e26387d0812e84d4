#pragma once

#include "base/ThreadQueue.hpp"

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace quarn {

// The connection log: appends "yyyy-MM-dd HH:mm:ss  <message>\n" to its file (the program names
// it at launch, by the desktop's conventions). The program makes one and hands it to what writes
// lines; tests make their own.
//
// Lines are written on the log's own serial queue "jp.kalveno.quarn.connection-log". The folder
// is made when the file is. The file is used only when it is a regular file: a symbolic link is
// not followed, and nothing waits on a FIFO. When the file is over 256,000 bytes, it is first cut
// to its last whole lines within 128,000 bytes. A line that cannot be written is lost; the
// failure handler hears why. Destroying the log writes the lines noted before.
class ConnectionLog {
public:
    static constexpr const char* kQueueLabel = "jp.kalveno.quarn.connection-log";
    static constexpr const char* kThreadName = "quarn.log";

    // Why lines could not be written to the file.
    struct Failure {
        enum class Kind {
            symbolicLink,    // the file is a symbolic link, which is not followed
            notRegularFile,  // a folder, a FIFO, a socket or a device stands where the file should
            cannotOpen,      // `error` says why
            cannotWrite,     // opened, but the line could not be written: `error` says why
        };
        std::filesystem::path file;
        Kind kind;
        // The system's words for the failure; empty for the first two kinds.
        std::string error;
    };

    ConnectionLog();
    ~ConnectionLog();
    ConnectionLog(const ConnectionLog&) = delete;
    ConnectionLog& operator=(const ConnectionLog&) = delete;

    // Notes `message`. Callable from any thread; returns at once. The time stamp is taken on the
    // caller's thread, the append happens on the log's queue.
    void note(const std::string& message);

    // Sends the lines noted after this call to `file`; with none (as before the first call) they
    // are dropped.
    void setFile(std::optional<std::filesystem::path> file);

    // Tells `handler` (on the log's queue) why lines are lost: once for each cause, and again only
    // after a line has been written since or the cause has changed. Pass an empty function to stop.
    void setFailureHandler(std::function<void(const Failure&)> handler);

    // Blocks until every line noted before the call has been written. Not for the log's own queue.
    void flush();

    // Lets tests and diagnostics see every message as it is noted (on the caller's thread).
    // Pass an empty function to stop.
    void setListener(std::function<void(const std::string&)> listener);

private:
    void append(const std::string& line);
    void tell(Failure::Kind kind, int error);

    // Used on the queue alone, so they need no lock.
    // Where lines go, none until the program names the file.
    std::optional<std::filesystem::path> file_;
    std::function<void(const Failure&)> failureHandler_;
    // The cause last told to the handler, until a line is written again.
    std::optional<std::pair<Failure::Kind, int>> toldCause_;

    std::mutex listenerMutex_;
    std::function<void(const std::string&)> listener_;  // guarded by listenerMutex_

    ThreadQueue queue_;  // last: its jobs use the members above
};

}  // namespace quarn
