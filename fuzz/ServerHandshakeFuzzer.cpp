// Feeds the server's handshake either an arbitrary m1 then an arbitrary m3, or a first message
// built from the input (any ephemeral key, a nonce and its true commitment, a real phone key)
// followed by that phone's properly signed m3 with the rest of the input mixed into it, so that
// the shared secret, the key derivation and the code are reached too. Only protocol and
// key-library errors may come out, and a handshake that succeeds must report the phone's key and
// a code of the form "012 345".
#include "transport/link/CryptoError.hpp"
#include "transport/link/HandshakeParts.hpp"
#include "transport/link/SecureWire.hpp"
#include "transport/link/SecureWireError.hpp"
#include "transport/link/ServerHandshake.hpp"
#include "transport/link/Sha256.hpp"

#include <cctype>
#include <cstddef>
#include <cstdint>

namespace {

using namespace quarn;
using namespace quarn::HandshakeParts;

bool looksLikeCode(const std::string& code)
{
    if (code.size() != 7 || code[3] != ' ') return false;
    for (std::size_t i = 0; i < code.size(); ++i) {
        if (i != 3 && !std::isdigit(static_cast<unsigned char>(code[i]))) return false;
    }
    return true;
}

void arbitraryMessages(ServerHandshake& server, std::span<const std::uint8_t> input)
{
    std::size_t split = input.size() < ServerHandshake::kM1Size ? input.size() : ServerHandshake::kM1Size;
    server.receiveM1(input.first(split));
    server.receiveM3(input.subspan(split));
}

void builtMessages(ServerHandshake& server, const Ed25519PrivateKey& phone, std::span<const std::uint8_t> input)
{
    if (input.size() < kKeySize + ServerHandshake::kNonceSize) return;
    auto ephemeral = input.first(kKeySize);
    auto nonce = input.subspan(kKeySize, ServerHandshake::kNonceSize);
    auto mix = input.subspan(kKeySize + ServerHandshake::kNonceSize);
    const std::uint8_t version[] = {SecureWire::kVersion};
    Bytes m1 = join({SecureWire::magic, version, ephemeral, phone.publicKey(), Sha256::hash(nonce)});
    Bytes m2 = server.receiveM1(m1);
    Bytes transcript = join({m1, m2, nonce});
    Bytes m3 = join({nonce, phone.sign(join({bytes(SecureWire::kClientSignatureContext), transcript}))});
    for (std::size_t i = 0; i < mix.size() && i < m3.size(); ++i) m3[i] ^= mix[i];
    SecureResult result = server.receiveM3(m3);
    if (result.peerKey != phone.publicKey() || !looksLikeCode(result.code)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const Ed25519PrivateKey mac;
    static const Ed25519PrivateKey phone;
    if (size < 1) return 0;
    bool built = data[0] & 1;
    std::span<const std::uint8_t> rest(data + 1, size - 1);
    ServerHandshake server(mac);
    try {
        if (built) {
            builtMessages(server, phone, rest);
        } else {
            arbitraryMessages(server, rest);
        }
    } catch (const SecureWireError&) {
    } catch (const CryptoError&) {}
    return 0;
}
