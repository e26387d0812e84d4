#pragma once

#include <functional>
#include <string>

namespace quarn::ConnectionLog {

// Appends "yyyy-MM-dd HH:mm:ss  <message>\n" to "connection.log" in
// "~/Library/Logs/KALVENO Quarn". Callable from any thread; returns at once. The time stamp is
// taken on the caller's thread, the append happens on the log's own serial queue. Every file
// failure is swallowed: at worst the line is lost.
void note(const std::string& message);

// Blocks until every line noted before the call has been written. Not for the log's own queue.
void flush();

// Lets tests and diagnostics see every message as it is noted (on the caller's thread).
// Pass an empty function to stop.
void setListener(std::function<void(const std::string&)> listener);

}  // namespace quarn::ConnectionLog
