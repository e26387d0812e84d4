/*
 * Converts between bytes and Base64 text through OpenSSL's block functions, with decode checking
 * the text itself before handing it over.
 */
#include "base/Base64.hpp"

#include <openssl/evp.h>

namespace quarn::Base64 {

namespace {

bool isAlphabet(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

}  // namespace

std::string encode(const Bytes& bytes)
{
    // Every started group of three bytes becomes four characters, so 4 bytes need 8. The zero that
    // OpenSSL writes after them lands on the string's own terminator.
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    int written =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(written));
    return out;
}

std::optional<Bytes> decode(std::string_view text)
{
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=') padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
    // EVP_DecodeBlock tolerates white space around the text, so strictness has to come from here.
    for (std::size_t i = 0; i < text.size() - padding; ++i) {
        if (!isAlphabet(text[i])) return std::nullopt;
    }
    if (text.empty()) return Bytes{};
    Bytes out(text.size() / 4 * 3);
    int decoded =
        EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (decoded < 0) return std::nullopt;
    // The decoder counts padding as zero bytes: "TQ==" gives 3, and taking off 2 leaves one.
    out.resize(static_cast<std::size_t>(decoded) - padding);
    return out;
}

}  // namespace quarn::Base64
