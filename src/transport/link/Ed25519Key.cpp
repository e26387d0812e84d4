/*
 * Wraps OpenSSL's Ed25519 calls in two key types, each holding a shared EVP_PKEY, so copies of a
 * key object use one library key. A public key must pass the curve test while it is built, so
 * verify works only with points of the curve. Signing and verifying each make a digest context of
 * their own. Library failures become CryptoError, while a signature that does not match is a plain
 * false.
 */
#include "transport/link/Ed25519Key.hpp"

#include "transport/link/OwnedKey.hpp"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <algorithm>

namespace quarn {

namespace {

using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

DigestContext newDigestContext(const char* operation)
{
    DigestContext context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context) throw CryptoError(operation);
    return context;
}

using Number = std::unique_ptr<BIGNUM, decltype(&BN_free)>;

// The curve's constant d = -121665 / 121666 modulo 2^255 - 19.
constexpr const char* kCurveD = "37095705934669439343138083508754565189542113879843219016388785533085940283555";

Number number()
{
    Number n(BN_new(), BN_free);
    if (!n) throw CryptoError("Ed25519 public key");
    return n;
}

// Whether 32 bytes encode a point of the curve (RFC 8032, 5.1.3): y below p = 2^255 - 19, and
// x^2 = (y^2 - 1) / (d y^2 + 1) a square modulo p, with the sign bit clear when x is 0. The
// library takes any 32 bytes as a key and finds out only when it verifies a signature.
bool isCurvePoint(std::span<const std::uint8_t> raw)
{
    if (raw.size() != Ed25519PublicKey::kSize) return false;
    std::array<std::uint8_t, Ed25519PublicKey::kSize> bigEndian;
    // The raw form is little-endian and BN_bin2bn reads big-endian. After the reversal the sign of
    // x, the top bit of raw[31], is the top bit of bigEndian[0].
    std::reverse_copy(raw.begin(), raw.end(), bigEndian.begin());
    bool negativeX = bigEndian[0] & 0x80;
    // Left in place, the sign bit would add 2^255 to y.
    bigEndian[0] &= 0x7f;

    std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> context(BN_CTX_new(), BN_CTX_free);
    Number p = number(), d = number(), y = number(), y2 = number(), u = number(), v = number(), x2 = number();
    // BN_dec2bn fills the number it is pointed to when that is not null, so d keeps its ownership.
    BIGNUM* dRaw = d.get();
    // p starts at zero; setting bit 255 and subtracting 19 gives 2^255 - 19. The chain stops at
    // the first failing call.
    bool computed = context && BN_set_bit(p.get(), 255) && BN_sub_word(p.get(), 19) && BN_dec2bn(&dRaw, kCurveD) &&
                    BN_bin2bn(bigEndian.data(), static_cast<int>(bigEndian.size()), y.get());
    // y = p would be a second encoding of 0, so it is refused along with everything above it.
    if (computed && BN_cmp(y.get(), p.get()) >= 0) return false;
    BN_CTX* c = context.get();
    // For y = 0, u becomes -1; BN_mod_mul reduces its result to 0..p-1, so x2 is still a proper
    // residue.
    computed = computed && BN_mod_sqr(y2.get(), y.get(), p.get(), c) &&                          // y^2
               BN_copy(u.get(), y2.get()) && BN_sub_word(u.get(), 1) &&                          // y^2 - 1
               BN_mod_mul(v.get(), d.get(), y2.get(), p.get(), c) && BN_add_word(v.get(), 1) &&  // d y^2 + 1
               BN_mod_inverse(v.get(), v.get(), p.get(), c) && BN_mod_mul(x2.get(), u.get(), v.get(), p.get(), c);
    if (!computed) throw CryptoError("Ed25519 public key");
    // y = 1 gives u = 0 and so x = 0, which has no negative: this encoding passes with the sign
    // bit clear and is refused with it set.
    if (BN_is_zero(x2.get())) return !negativeX;
    Number x(BN_mod_sqrt(nullptr, x2.get(), p.get(), context.get()), BN_free);
    ERR_clear_error();  // "not a square" is the answer here, not a failure
    return x != nullptr;
}

}  // namespace

Ed25519PublicKey::Ed25519PublicKey(std::span<const std::uint8_t> raw)
    : key_(ownedKey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, raw.data(), raw.size()),
                    "Ed25519 public key"))
{
    if (!isCurvePoint(raw)) throw CryptoError("Ed25519 public key (not a point of the curve)");
}

bool Ed25519PublicKey::verify(std::span<const std::uint8_t> signature, std::span<const std::uint8_t> message) const
{
    DigestContext context = newDigestContext("Ed25519 verification");
    // The digest type stays null because Ed25519 hashes internally; the message has to go through
    // in one call.
    if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key_.get()) != 1)
        throw CryptoError("Ed25519 verification");
    bool valid =
        EVP_DigestVerify(context.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
    // A mismatch can leave errors queued, and a later CryptoError would quote them as its own
    // reason.
    ERR_clear_error();
    return valid;
}

Ed25519PrivateKey::Ed25519PrivateKey()
    : key_(ownedKey(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), "Ed25519 key generation"))
{}

Ed25519PrivateKey Ed25519PrivateKey::fromRaw(std::span<const std::uint8_t> raw)
{
    return Ed25519PrivateKey(ownedKey(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, raw.data(), raw.size()),
                                      "Ed25519 private key"));
}

Bytes Ed25519PrivateKey::rawRepresentation() const
{
    Bytes raw(kSize);
    std::size_t length = raw.size();
    if (EVP_PKEY_get_raw_private_key(key_.get(), raw.data(), &length) != 1 || length != raw.size())
        throw CryptoError("Ed25519 private key");
    return raw;
}

Bytes Ed25519PrivateKey::publicKey() const
{
    return rawPublicKey(key_, Ed25519PublicKey::kSize, "Ed25519 public key");
}

std::array<std::uint8_t, Ed25519PrivateKey::kSignatureSize>
Ed25519PrivateKey::sign(std::span<const std::uint8_t> message) const
{
    DigestContext context = newDigestContext("Ed25519 signing");
    std::array<std::uint8_t, kSignatureSize> signature;
    // Goes in as the room available and comes back as the bytes written, which must be all 64.
    std::size_t length = signature.size();
    if (EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
        EVP_DigestSign(context.get(), signature.data(), &length, message.data(), message.size()) != 1 ||
        length != signature.size())
        throw CryptoError("Ed25519 signing");
    return signature;
}

}  // namespace quarn
