#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quarn::PeerText {

// Characters, as a person counts them (grapheme clusters), of a peer's text that are shown.
inline constexpr std::size_t kMaxShownCharacters = 64;
// Combining marks kept on one character: enough for any script's accents, not for a tower of
// thousands that a text layout takes seconds over.
inline constexpr std::size_t kMaxMarksPerCharacter = 2;
// Code points kept in one character: an emoji family with skin tones needs 11.
inline constexpr std::size_t kMaxCodePointsPerCharacter = 16;

// Text that a peer chose (a phone's name, model or device id) made fit to be shown anywhere: a
// dialog, a menu, the settings window, the terminal, a connection-log line. One line: controls,
// line and paragraph separators, and bidirectional controls are removed (a line break or tab
// becomes a blank), so no peer can forge lines or reorder the text around its own; ill-formed
// UTF-8 becomes U+FFFD; each character keeps at most kMaxMarksPerCharacter nonspacing or
// enclosing marks and kMaxCodePointsPerCharacter code points; past kMaxShownCharacters
// characters the text is cut, and "…" takes the last place. Its cost grows with the text's
// length only, and stops at the cut. Every place that shows a peer's text goes through this.
std::string shown(std::string_view text);

// The text as `shown`, when it shows anything to read; none when it holds nothing visible (only
// blanks, joiners and other invisible characters, or nothing at all), so that the caller shows
// something else in its place (a phone's model, then words for an unnamed phone).
std::optional<std::string> visible(std::string_view text);

// The first `count` characters, as a person counts them, of a UTF-8 text (one already `shown`):
// the start of a long id, say.
std::string leading(const std::string& text, std::size_t count);

}  // namespace quarn::PeerText
