#pragma once

#include "base/Cancellable.hpp"
#include "base/Clock.hpp"
#include "base/MainQueue.hpp"
#include "base/UniqueFd.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace quarn {

// One running program per user. A later launch finds the running one through a local socket in
// a folder of the user's own, hands it what the user asked for (open the settings, or use a
// mode), waits for its answer, and ends. Either side deals only with a peer of the same user.
//
// The running side holds a few connections at a time, each for a short while: a local process
// that opens many and sends nothing costs it nothing lasting, and the listening socket stays
// open whatever accepting meets (it pauses when descriptors run short). Main queue only.
class SingleInstance {
public:
    // What a later launch asks of the running program.
    struct Request {
        // The mode to use, as if chosen in the settings window: extended display (true) or phone
        // control (false). None: open the settings window.
        std::optional<bool> extendedMode;

        bool operator==(const Request&) const = default;
    };

    enum class Answer {
        // No program listens there.
        nobody,
        // The running program did what was asked.
        done,
        // A program took the connection but did not answer (it hangs, is busy, or is an older one).
        unanswered,
        // A program of another user listens there: it was told nothing.
        stranger,
    };

    // Connections held at a time; a further one closes the oldest, which has sent nothing whole.
    static constexpr std::size_t kMostConnections = 4;
    // A connection that has not sent a whole request by then is closed.
    static constexpr double kRequestLimitSeconds = 2.0;
    // Accepting waits this long after the process or the system ran short of descriptors (or of
    // memory); the connections waiting stay queued.
    static constexpr double kShortagePauseSeconds = 0.5;

    // Hands `request` to the program listening at `socket`. Blocks: for a launch that has not
    // started its main loop.
    static Answer tellRunning(const std::filesystem::path& socket, const Request& request);

    using RequestHandler = std::function<void(const Request&)>;
    SingleInstance(MainQueue& main, const Clock& clock, RequestHandler onRequest);
    ~SingleInstance();

    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Listens at `socket`, calling `onRequest` for each later launch's request. Whatever stands
    // there is replaced, so the caller asks first (`tellRunning`) whether a program answers there.
    // False when listening failed.
    bool listen(const std::filesystem::path& socket);

private:
    struct Held {
        UniqueFd socket;
        // Uptime when it was taken.
        double since;
        std::string received;
        Cancellable readable;
    };

    void watchListening();
    void accept();
    void hold(UniqueFd connection);
    void read(std::uint64_t id);
    void close(std::uint64_t id);
    // One timer at a time, due when the oldest connection runs out of time: a flood of connects
    // leaves no timer behind for each.
    void armLimit();
    void closeLate();

    MainQueue& main_;
    const Clock& clock_;
    RequestHandler onRequest_;
    UniqueFd listening_;
    Cancellable listeningWatch_;
    Cancellable shortagePause_;
    Cancellable limit_;
    // By age: the first one is the oldest.
    std::map<std::uint64_t, Held> held_;
    std::uint64_t nextId_ = 0;
};

}  // namespace quarn
