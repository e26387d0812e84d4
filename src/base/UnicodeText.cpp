/*
 * Compares and repairs UTF-8 text by converting it to ICU's UTF-16 strings.
 */
#include "base/UnicodeText.hpp"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace quarn::UnicodeText {

bool canonicallyEqual(std::string_view a, std::string_view b)
{
    // Identical bytes are equal whatever ICU does, even when its normalizer cannot be loaded.
    if (a == b) return true;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) return false;
    // Decomposition turns U+00E9 into e followed by U+0301, so the composed and the decomposed é
    // compare equal.
    icu::UnicodeString left = nfd->normalize(icu::UnicodeString::fromUTF8(a), status);
    icu::UnicodeString right = nfd->normalize(icu::UnicodeString::fromUTF8(b), status);
    return U_SUCCESS(status) && left == right;
}

std::string repairedUtf8(std::string_view bytes)
{
    // ICU's UTF-8 conversion substitutes U+FFFD for every ill-formed sequence.
    std::string out;
    icu::UnicodeString::fromUTF8(bytes).toUTF8String(out);
    return out;
}

}  // namespace quarn::UnicodeText
