/*
 * Runs the client's half of a three-message handshake. The constructor builds m1, which carries
 * only a hash of the nonce; receive checks the server's signed m2, then signs the transcript of
 * m1, m2 and nonce and reveals the nonce in m3. The session keys and the code come from that same
 * transcript.
 */
#include "transport/link/ClientHandshake.hpp"

#include "transport/link/HandshakeParts.hpp"
#include "transport/link/SecureWire.hpp"
#include "transport/link/SecureWireError.hpp"
#include "transport/link/ServerHandshake.hpp"
#include "transport/link/Sha256.hpp"

namespace quarn {

using namespace HandshakeParts;

ClientHandshake::ClientHandshake(Ed25519PrivateKey identity)
    : ClientHandshake(std::move(identity), X25519PrivateKey(), SecureWire::random(ServerHandshake::kNonceSize))
{}

ClientHandshake::ClientHandshake(Ed25519PrivateKey identity, X25519PrivateKey ephemeral, Bytes nonce)
    : identity_(std::move(identity)), ephemeral_(std::move(ephemeral)), nonce_(std::move(nonce))
{
    const std::uint8_t version[] = {SecureWire::kVersion};
    m1_ = join({SecureWire::magic, version, ephemeral_.publicKey(), identity_.publicKey(), Sha256::hash(nonce_)});
}

ClientHandshake::Reply ClientHandshake::receive(std::span<const std::uint8_t> m2)
{
    // The exact size keeps the fixed-offset slices below in range.
    if (m2.size() != ServerHandshake::kM2Size) throw SecureWireError(SecureWireError::malformed);
    X25519PublicKey serverEphemeral(m2.subspan(kM2EphemeralOffset, kKeySize));
    auto serverKeyData = m2.subspan(kM2IdentityOffset, kKeySize);
    Ed25519PublicKey serverKey = withPeerKey([&] { return Ed25519PublicKey(serverKeyData); });
    // The signature covers m1 as well as the 80 bytes of m2 before it, so an m2 made for another
    // m1 fails here.
    if (!serverKey.verify(m2.subspan(kM2SignatureOffset),
                          join({bytes(SecureWire::kServerSignatureContext), m1_, m2.first(kM2SignatureOffset)})))
        throw SecureWireError(SecureWireError::badSignature);
    Bytes transcript = join({m1_, m2, nonce_});
    auto signature = identity_.sign(join({bytes(SecureWire::kClientSignatureContext), transcript}));
    Bytes m3 = join({nonce_, signature});
    // A server ephemeral key that the library refuses ends as badKey, before any result is handed
    // out.
    Bytes shared = withPeerKey([&] { return ephemeral_.sharedSecret(serverEphemeral); });
    auto keys = SecureWire::keys(shared, transcript);
    return Reply{std::move(m3), SecureResult{Bytes(serverKeyData.begin(), serverKeyData.end()),
                                             SecureWire::code(transcript), keys.clientToServer, keys.serverToClient}};
}

}  // namespace quarn
