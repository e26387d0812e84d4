#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quarn::PeerText {

// Characters of a peer's text kept in a log line.
inline constexpr std::size_t kMaxLoggedCharacters = 64;

// Text that a peer chose (a phone's name, model or device id) made fit for one connection-log
// line, so that no peer can forge lines or flood the log: every control character (line feeds,
// carriage returns and tabs too), line or paragraph separator and bidirectional control, and
// every ill-formed UTF-8 sequence, becomes U+FFFD; past `maxCharacters` code points the text is
// cut and "…" follows. Every place that logs peer text goes through this.
std::string forLog(std::string_view text, std::size_t maxCharacters = kMaxLoggedCharacters);

}  // namespace quarn::PeerText
