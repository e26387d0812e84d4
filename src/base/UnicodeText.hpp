#pragma once

#include <string>
#include <string_view>

namespace quarn::UnicodeText {

// True when the two UTF-8 texts are canonically equivalent (equal after canonical
// decomposition), as text comparison on the original platform does.
bool canonicallyEqual(std::string_view a, std::string_view b);

// The text with every ill-formed UTF-8 sequence replaced by U+FFFD.
std::string repairedUtf8(std::string_view bytes);

}  // namespace quarn::UnicodeText
