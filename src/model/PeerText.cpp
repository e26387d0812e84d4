#include "model/PeerText.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

namespace quarn::PeerText {

namespace {

constexpr UChar32 kReplacement = 0xFFFD;

// Characters that end or rearrange a line in a text viewer.
bool breaksTheLine(UChar32 c)
{
    const int8_t type = u_charType(c);
    return type == U_CONTROL_CHAR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR ||
           u_hasBinaryProperty(c, UCHAR_BIDI_CONTROL);
}

void appendUtf8(std::string& out, UChar32 c)
{
    char encoded[U8_MAX_LENGTH];
    int32_t length = 0;
    UBool failed = false;
    U8_APPEND(encoded, length, U8_MAX_LENGTH, c, failed);
    if (!failed) out.append(encoded, static_cast<std::size_t>(length));
}

}  // namespace

std::string forLog(std::string_view text, std::size_t maxCharacters)
{
    std::string out;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
    int32_t offset = 0;
    for (std::size_t kept = 0; offset < length; ++kept) {
        if (kept == maxCharacters) {
            out += "…";
            break;
        }
        UChar32 c = 0;
        U8_NEXT(bytes, offset, length, c);  // a negative c: an ill-formed sequence, skipped over
        appendUtf8(out, c < 0 || breaksTheLine(c) ? kReplacement : c);
    }
    return out;
}

}  // namespace quarn::PeerText
