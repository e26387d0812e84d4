#include "app/SingleInstance.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>

namespace quarn {

namespace {

// A later launch waits this long for room in the running program's queue of connections...
constexpr double kConnectLimitSeconds = 2.0;
// ... and this long for its answer, which comes from its main queue that a busy launch may hold
// for a while.
constexpr double kAnswerLimitSeconds = 10.0;
// A request is one short line; anything longer is not one.
constexpr std::size_t kLongestRequest = 64;
// As deep as the system allows: a burst of connects waits in the queue, and the running program
// takes them all in turn (closing the oldest beyond the few it holds), so a later launch queued
// behind a flood is still reached.
constexpr int kBacklog = SOMAXCONN;
// Connections taken per wake, so that a flood of connects does not starve the main queue.
constexpr int kAcceptsPerWake = 32;
constexpr mode_t kOwnerOnly = 0600;
// A timer may fire a hair before the time it was set for, as its clock counts in whole units.
constexpr double kTimerSlackSeconds = 0.001;

constexpr const char* kReopen = "reopen";
constexpr const char* kModeExtended = "mode extended";
constexpr const char* kModeControl = "mode control";
constexpr const char* kDone = "done";

std::string encode(const SingleInstance::Request& request)
{
    if (!request.extendedMode) return kReopen;
    return *request.extendedMode ? kModeExtended : kModeControl;
}

std::optional<SingleInstance::Request> decode(const std::string& line)
{
    if (line == kReopen) return SingleInstance::Request{};
    if (line == kModeExtended) return SingleInstance::Request{true};
    if (line == kModeControl) return SingleInstance::Request{false};
    return std::nullopt;
}

std::string trimmed(const std::string& text)
{
    constexpr const char* kSpace = " \t\r\n";
    const std::size_t first = text.find_first_not_of(kSpace);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// None when the path does not fit in a socket address.
std::optional<sockaddr_un> addressOf(const std::filesystem::path& socket)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string& path = socket.native();
    if (path.empty() || path.size() >= sizeof address.sun_path) return std::nullopt;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

const sockaddr* generic(const sockaddr_un& address)
{
    return reinterpret_cast<const sockaddr*>(&address);
}

// Whether the process at the other end (as it was when it connected, or began to listen) runs as
// this user.
bool isOwnUser(int socket)
{
    ucred peer{};
    socklen_t length = sizeof peer;
    return ::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && length == sizeof peer &&
           peer.uid == ::geteuid();
}

timeval timeOf(double seconds)
{
    const double whole = std::floor(seconds);
    return {static_cast<time_t>(whole), static_cast<suseconds_t>((seconds - whole) * 1e6)};
}

// The answer line, read until it is whole, the peer closes, or `limitSeconds` pass.
std::string readAnswer(int socket, double limitSeconds)
{
    using Steady = std::chrono::steady_clock;
    const Steady::time_point deadline =
        Steady::now() + std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(limitSeconds));
    std::string received;
    while (received.find('\n') == std::string::npos && received.size() <= kLongestRequest) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now());
        if (left.count() <= 0) break;
        pollfd readable{socket, POLLIN, 0};
        const int ready = ::poll(&readable, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        char buffer[kLongestRequest + 1];
        const ssize_t count = ::recv(socket, buffer, sizeof buffer, 0);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        received.append(buffer, static_cast<std::size_t>(count));
    }
    return received.substr(0, received.find('\n'));
}

}  // namespace

SingleInstance::Answer SingleInstance::tellRunning(const std::filesystem::path& socket, const Request& request)
{
    const std::optional<sockaddr_un> address = addressOf(socket);
    if (!address) return Answer::nobody;
    const UniqueFd connection(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!connection) return Answer::nobody;
    // Bounds the wait for room in the listener's queue.
    const timeval connectLimit = timeOf(kConnectLimitSeconds);
    ::setsockopt(connection.get(), SOL_SOCKET, SO_SNDTIMEO, &connectLimit, sizeof connectLimit);
    if (::connect(connection.get(), generic(*address), sizeof *address) != 0) {
        // A queue that stays full is a program that listens but does not take connections.
        return errno == EAGAIN ? Answer::unanswered : Answer::nobody;
    }
    if (!isOwnUser(connection.get())) return Answer::stranger;
    const std::string line = encode(request) + '\n';
    if (::send(connection.get(), line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) {
        return Answer::unanswered;
    }
    return trimmed(readAnswer(connection.get(), kAnswerLimitSeconds)) == kDone ? Answer::done : Answer::unanswered;
}

SingleInstance::SingleInstance(MainQueue& main, const Clock& clock, RequestHandler onRequest)
    : main_(main), clock_(clock), onRequest_(std::move(onRequest))
{}

SingleInstance::~SingleInstance()
{
    listeningWatch_.cancel();
    shortagePause_.cancel();
    limit_.cancel();
    for (const auto& [id, held] : held_) held.readable.cancel();
}

bool SingleInstance::listen(const std::filesystem::path& socket)
{
    const std::optional<sockaddr_un> address = addressOf(socket);
    if (!address) return false;
    UniqueFd listening(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!listening) return false;
    if (::bind(listening.get(), generic(*address), sizeof *address) != 0) {
        // No program of this user answered there (the caller asked first): a stale socket.
        if (errno != EADDRINUSE || ::unlink(socket.c_str()) != 0) return false;
        if (::bind(listening.get(), generic(*address), sizeof *address) != 0) return false;
    }
    // The folder is the user's own already; the socket is too.
    ::chmod(socket.c_str(), kOwnerOnly);
    if (::listen(listening.get(), kBacklog) != 0) return false;
    listening_ = std::move(listening);
    watchListening();
    return true;
}

void SingleInstance::watchListening()
{
    listeningWatch_ = main_.watchReadable(listening_.get(), [this] { accept(); });
}

void SingleInstance::accept()
{
    for (int taken = 0; taken < kAcceptsPerWake; ++taken) {
        UniqueFd connection(::accept4(listening_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!connection) {
            const int error = errno;
            if (error == EINTR || error == ECONNABORTED) continue;
            if (error == EAGAIN || error == EWOULDBLOCK) return;
            // Short of descriptors or memory: the connections wait in the queue and the socket
            // stays where later launches look for it.
            listeningWatch_.cancel();
            shortagePause_ = main_.asyncAfter(kShortagePauseSeconds, [this] { watchListening(); });
            return;
        }
        // Another user's process is told nothing and may ask nothing.
        if (isOwnUser(connection.get())) hold(std::move(connection));
    }
}

void SingleInstance::hold(UniqueFd connection)
{
    const std::uint64_t id = nextId_++;
    Held& held = held_[id];
    held.socket = std::move(connection);
    held.since = clock_.uptime();
    held.readable = main_.watchReadable(held.socket.get(), [this, id] { read(id); });
    // A later launch sends its request as it connects: it is usually served at once.
    read(id);
    while (held_.size() > kMostConnections) close(held_.begin()->first);
    armLimit();
}

void SingleInstance::read(std::uint64_t id)
{
    const auto found = held_.find(id);
    if (found == held_.end()) return;
    Held& held = found->second;
    char buffer[kLongestRequest + 1];
    const ssize_t count = ::recv(held.socket.get(), buffer, sizeof buffer - held.received.size(), 0);
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    if (count <= 0) {
        close(id);
        return;
    }
    held.received.append(buffer, static_cast<std::size_t>(count));
    const std::size_t end = held.received.find('\n');
    if (end == std::string::npos) {
        // Waits for the rest of a line, but never holds more than one.
        if (held.received.size() > kLongestRequest) close(id);
        return;
    }
    if (const std::optional<Request> request = decode(trimmed(held.received.substr(0, end)))) {
        onRequest_(*request);
        const std::string answer = std::string(kDone) + '\n';
        ::send(held.socket.get(), answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    close(id);
}

void SingleInstance::close(std::uint64_t id)
{
    const auto found = held_.find(id);
    if (found == held_.end()) return;
    found->second.readable.cancel();
    held_.erase(found);
}

void SingleInstance::armLimit()
{
    if (held_.empty() || !limit_.empty()) return;
    const double due = held_.begin()->second.since + kRequestLimitSeconds;
    limit_ = main_.asyncAfter(std::max(0.0, due - clock_.uptime()), [this] { closeLate(); });
}

void SingleInstance::closeLate()
{
    limit_ = {};
    const double now = clock_.uptime();
    while (!held_.empty() && held_.begin()->second.since + kRequestLimitSeconds <= now + kTimerSlackSeconds) {
        close(held_.begin()->first);
    }
    armLimit();
}

}  // namespace quarn
