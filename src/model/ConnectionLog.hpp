#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace quarn::ConnectionLog {

// Appends "yyyy-MM-dd HH:mm:ss  <message>\n" to the log's file (the program names it at launch,
// by the desktop's conventions). Callable from any thread; returns at once. The time stamp is
// taken on the caller's thread, the append happens on the log's own serial queue. The folder is
// made when the file is. Every file failure is swallowed: at worst the line is lost.
void note(const std::string& message);

// Sends the lines noted after this call to `file`; with none (as before the first call) they are
// dropped.
void setFile(std::optional<std::filesystem::path> file);

// Blocks until every line noted before the call has been written. Not for the log's own queue.
void flush();

// Lets tests and diagnostics see every message as it is noted (on the caller's thread).
// Pass an empty function to stop.
void setListener(std::function<void(const std::string&)> listener);

}  // namespace quarn::ConnectionLog
