/*
 * Decides for each event of an unfinished or unknown peer whether its log lines are written or
 * only counted, with a separate count per kind of ending. A line held back by `came` travels with
 * the caller, who passes it to the later calls, and it is written ahead of the connection's
 * closing line.
 */
#include "transport/StrangerLog.hpp"

#include "model/ConnectionLogLines.hpp"

#include <utility>

namespace quarn {

namespace {

// How a summary names handshakes that ended without an error: the peer closed its side.
constexpr const char* kNoReason = "closed";

}  // namespace

StrangerLog::StrangerLog(SerialQueue& queue, ConnectionLog& log)
    : log_(log),
      evictionLines_(queue, log, [](std::size_t count) { return ConnectionLogLines::othersClosedForRoom(count); }),
      unfinishedLines_(queue, log, [](std::size_t count) { return ConnectionLogLines::othersUnfinished(count); }),
      securedLines_(queue, log, [](std::size_t count) { return ConnectionLogLines::othersSecured(count); })
{}

std::string StrangerLog::came(const std::string& name, const std::string& source, const std::string& remote)
{
    std::string line = ConnectionLogLines::connectionCame(name, remote);
    // Any one kind of flooding holds the line back; this only asks and counts nothing.
    if (evictionLines_.floods(source) || unfinishedLines_.floods(source) || securedLines_.floods(source)) return line;
    log_.note(line);
    return {};
}

void StrangerLog::release(std::string& heldLine)
{
    // Emptying the caller's string makes a second release write nothing.
    if (!heldLine.empty()) log_.note(std::exchange(heldLine, {}));
}

bool StrangerLog::secured(const std::string& source, std::string& heldLine)
{
    if (!securedLines_.occurred(source)) {
        // Dropped for good, so a later release or closing cannot write it.
        heldLine.clear();
        return false;
    }
    release(heldLine);
    return true;
}

void StrangerLog::closedForRoom(const std::string& name, const std::string& source, std::string& heldLine,
                                const std::optional<std::string>& helloName)
{
    if (!evictionLines_.occurred(source)) return;
    release(heldLine);
    log_.note(ConnectionLogLines::closedForRoom(name, helloName));
}

void StrangerLog::unfinished(const std::string& name, const std::string& source, std::string& heldLine,
                             const std::optional<std::string>& error)
{
    // A close without an error is counted under `kNoReason`; when not flooding it releases the
    // held line but adds no closing line.
    if (!unfinishedLines_.occurred(source, error.value_or(kNoReason))) return;
    release(heldLine);
    if (error) log_.note(ConnectionLogLines::broken(name, *error));
}

}  // namespace quarn
