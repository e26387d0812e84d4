/*
 * Runs the server's half of the handshake as two calls in a fixed order. `receiveM1` checks the
 * client's opening message, keeps its keys and commitment, and returns a signed reply; `receiveM3`
 * then checks the revealed nonce and the client's signature before deriving any record keys. The
 * stored m1 and m2 tie the calls together, since signatures, keys and code all depend on their
 * exact bytes.
 */
#include "transport/link/ServerHandshake.hpp"

#include "transport/link/HandshakeParts.hpp"
#include "transport/link/SecureWire.hpp"
#include "transport/link/SecureWireError.hpp"
#include "transport/link/Sha256.hpp"

#include <algorithm>

namespace quarn {

using namespace HandshakeParts;

ServerHandshake::ServerHandshake(Ed25519PrivateKey identity)
    : ServerHandshake(std::move(identity), X25519PrivateKey(), SecureWire::random(kNonceSize))
{}

ServerHandshake::ServerHandshake(Ed25519PrivateKey identity, X25519PrivateKey ephemeral, Bytes nonce)
    : identity_(std::move(identity)), ephemeral_(std::move(ephemeral)), nonce_(std::move(nonce))
{}

Bytes ServerHandshake::receiveM1(std::span<const std::uint8_t> m1)
{
    // The exact size is checked first, so the fixed offsets below stay inside the message.
    if (m1.size() != kM1Size) throw SecureWireError(SecureWireError::malformed);
    if (!std::equal(SecureWire::magic.begin(), SecureWire::magic.end(), m1.begin() + kMagicOffset))
        throw SecureWireError(SecureWireError::malformed);
    if (m1[kVersionOffset] != SecureWire::kVersion) throw SecureWireError(SecureWireError::badVersion);
    // A low-order ephemeral key gives an all-zero secret, which the library refuses.
    Bytes shared =
        withPeerKey([&] { return ephemeral_.sharedSecret(X25519PublicKey(m1.subspan(kM1EphemeralOffset, kKeySize))); });
    auto identityKey = m1.subspan(kM1IdentityOffset, kKeySize);
    peerKeyData_.assign(identityKey.begin(), identityKey.end());
    // Must be a point of the curve; the parsed key is not kept.
    withPeerKey([&] { Ed25519PublicKey{identityKey}; });
    auto commitment = m1.subspan(kM1CommitmentOffset, kKeySize);
    commitment_.assign(commitment.begin(), commitment.end());
    m1_.assign(m1.begin(), m1.end());
    // Set only once both peer keys have passed, because `receiveM3` takes its presence as the sign
    // that m1 was accepted.
    sharedSecret_ = std::move(shared);

    Bytes signedPart = join({ephemeral_.publicKey(), identity_.publicKey(), nonce_});
    // Signing m1 as well ties this reply to the client's message, so it does not verify against a
    // different m1.
    auto signature = identity_.sign(join({bytes(SecureWire::kServerSignatureContext), m1_, signedPart}));
    m2_ = join({signedPart, signature});
    return m2_;
}

SecureResult ServerHandshake::receiveM3(std::span<const std::uint8_t> m3)
{
    if (m3.size() != kM3Size) throw SecureWireError(SecureWireError::malformed);
    // An m3 that comes before an accepted m1 is refused here.
    if (!sharedSecret_) throw SecureWireError(SecureWireError::malformed);
    auto clientNonce = m3.first(kNonceSize);
    Sha256::Digest committed = Sha256::hash(clientNonce);
    // The client fixed this hash in m1, before seeing the server's nonce, so it cannot choose its
    // own nonce to suit the reply.
    if (!std::equal(committed.begin(), committed.end(), commitment_.begin(), commitment_.end()))
        throw SecureWireError(SecureWireError::badCommitment);
    Bytes transcript = join({m1_, m2_, clientNonce});
    Ed25519PublicKey peerKey(peerKeyData_);
    if (!peerKey.verify(m3.subspan(kM3SignatureOffset), join({bytes(SecureWire::kClientSignatureContext), transcript})))
        throw SecureWireError(SecureWireError::badSignature);
    auto keys = SecureWire::keys(*sharedSecret_, transcript);
    // The result is from the server's view: it sends with the server-to-client key and receives
    // with the other.
    return SecureResult{peerKeyData_, SecureWire::code(transcript), keys.serverToClient, keys.clientToServer};
}

}  // namespace quarn
