#include "model/PeerText.hpp"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace quarn::PeerText {

namespace {

constexpr UChar32 kReplacement = 0xFFFD;
constexpr const char* kCut = "…";

// Characters that end, break or rearrange a line. Each of them is a character of its own (a
// grapheme cluster holds a control only alone, or a carriage return with its line feed).
bool isControl(UChar32 c)
{
    const auto breakClass = static_cast<UGraphemeClusterBreak>(u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK));
    return breakClass == U_GCB_CONTROL || breakClass == U_GCB_CR || breakClass == U_GCB_LF ||
           u_hasBinaryProperty(c, UCHAR_BIDI_CONTROL);
}

bool isStackingMark(UChar32 c)
{
    const int8_t type = u_charType(c);
    return type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK;
}

void appendUtf8(std::string& out, UChar32 c)
{
    char encoded[U8_MAX_LENGTH];
    int32_t length = 0;
    UBool failed = false;
    U8_APPEND(encoded, length, U8_MAX_LENGTH, c, failed);
    if (!failed) out.append(encoded, static_cast<std::size_t>(length));
}

// One character of the peer's text as it is shown: empty when nothing of it is.
std::string fitCharacter(std::string_view character)
{
    std::string out;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(character.data());
    const auto length = static_cast<int32_t>(character.size());
    std::size_t codePoints = 0;
    std::size_t marks = 0;
    bool blank = false;
    for (int32_t offset = 0; offset < length && codePoints < kMaxCodePointsPerCharacter;) {
        UChar32 c = 0;
        U8_NEXT(bytes, offset, length, c);  // a negative c: an ill-formed sequence, skipped over
        if (c < 0) c = kReplacement;
        if (isControl(c)) {
            blank = blank || u_isUWhiteSpace(c);
            continue;
        }
        if (isStackingMark(c) && ++marks > kMaxMarksPerCharacter) continue;
        appendUtf8(out, c);
        ++codePoints;
    }
    if (out.empty() && blank) out.push_back(' ');
    return out;
}

// Blank space, and characters a text layout draws as nothing (joiners, variation selectors,
// fillers, the blank Braille pattern), which a name of nothing else is made of to pass for none.
bool isInvisible(UChar32 c)
{
    constexpr UChar32 kBrailleBlank = 0x2800;
    const int8_t type = u_charType(c);
    return u_isUWhiteSpace(c) || u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) || type == U_FORMAT_CHAR ||
           type == U_CONTROL_CHAR || type == U_SPACE_SEPARATOR || c == kBrailleBlank;
}

struct UTextCloser {
    void operator()(UText* text) const { utext_close(text); }
};

}  // namespace

std::string shown(std::string_view text)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
    UErrorCode status = U_ZERO_ERROR;
    // Read in place as UTF-8: the rules look only as far as the cut.
    std::unique_ptr<UText, UTextCloser> utext(utext_openUTF8(nullptr, text.data(), length, &status));
    std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_SUCCESS(status)) characters->setText(utext.get(), status);
    // Without ICU's character rules (their data missing), one code point is one character.
    const bool byRules = U_SUCCESS(status);
    auto next = [&](int32_t offset) {
        if (byRules) return characters->next();
        if (offset >= length) return static_cast<int32_t>(icu::BreakIterator::DONE);
        U8_FWD_1(bytes, offset, length);
        return offset;
    };

    std::string out;
    std::size_t kept = 0;
    std::size_t lastSize = 0;
    for (int32_t start = 0, end = next(0); end != icu::BreakIterator::DONE; start = end, end = next(end)) {
        std::string character = fitCharacter(text.substr(static_cast<std::size_t>(start), end - start));
        if (character.empty()) continue;
        if (kept == kMaxShownCharacters) {
            // One more than fits: the last place goes to the mark of the cut.
            out.resize(out.size() - lastSize);
            return out + kCut;
        }
        out += character;
        lastSize = character.size();
        ++kept;
    }
    return out;
}

std::optional<std::string> visible(std::string_view text)
{
    std::string out = shown(text);
    // The mark of a cut is ours, not the peer's: it shows nothing of the name.
    std::string_view peers = out;
    if (peers.ends_with(kCut)) peers.remove_suffix(std::string_view(kCut).size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(peers.data());
    const auto length = static_cast<int32_t>(peers.size());
    for (int32_t offset = 0; offset < length;) {
        UChar32 c = 0;
        U8_NEXT(bytes, offset, length, c);
        if (!isInvisible(c)) return out;
    }
    return std::nullopt;
}

std::string leading(const std::string& text, std::size_t count)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) return text.substr(0, count);
    characters->setText(unicode);
    int32_t end = characters->first();
    for (std::size_t i = 0; i < count; ++i) {
        int32_t next = characters->next();
        if (next == icu::BreakIterator::DONE) break;
        end = next;
    }
    std::string out;
    unicode.tempSubString(0, end).toUTF8String(out);
    return out;
}

}  // namespace quarn::PeerText
