#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace quarn::ConnectionLog {

// Appends "yyyy-MM-dd HH:mm:ss  <message>\n" to "connection.log" in
// "~/Library/Logs/KALVENO Quarn". Callable from any thread; returns at once. The time stamp is
// taken on the caller's thread, the append happens on the log's own serial queue. The folder is
// made when the file is. Every file failure is swallowed: at worst the line is lost. Without an
// absolute HOME there is no log: one error goes to standard error and the lines are dropped.
void note(const std::string& message);

// Sends the lines noted after this call to `file` instead; none goes back to the file under HOME,
// looked up again at the next line. For tests and diagnostics.
void setFile(std::optional<std::filesystem::path> file);

// Blocks until every line noted before the call has been written. Not for the log's own queue.
void flush();

// Lets tests and diagnostics see every message as it is noted (on the caller's thread).
// Pass an empty function to stop.
void setListener(std::function<void(const std::string&)> listener);

}  // namespace quarn::ConnectionLog
