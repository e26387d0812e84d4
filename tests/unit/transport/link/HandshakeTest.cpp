/*
 * Plays the three-message handshake between a client (the phone) and a server (the Mac) in memory,
 * and checks both the agreed result and the refusals. The client offers m1, the server answers
 * with m2, and the client returns m3 together with its own result; the server has its result only
 * after receiveM3. Refusal tests build messages that are wrong in one respect, signing them afresh
 * where needed so that the intended check is the one that fails. A fixed vector pins the exact
 * bytes, and a last test covers the form of the short code.
 */
#include "transport/link/ClientHandshake.hpp"
#include "transport/link/HandshakeParts.hpp"
#include "transport/link/SecureWire.hpp"
#include "transport/link/SecureWireError.hpp"
#include "transport/link/ServerHandshake.hpp"
#include "transport/link/Sha256.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace quarn {
namespace {

using HandshakeParts::bytes;
using HandshakeParts::join;

// Runs `step` and returns the protocol error it throws, if any.
std::optional<SecureWireError> refusal(const std::function<void()>& step)
{
    // An empty result means the step was accepted. Other exception types are not caught here, so
    // they fail the test instead of passing for a refusal.
    try {
        step();
    } catch (const SecureWireError& e) {
        return e;
    }
    return std::nullopt;
}

// The keys must stay declared above the two ends: members are initialised in declaration order,
// and the initialisers of server and client read them.
struct Ends {
    Ed25519PrivateKey macKey;
    Ed25519PrivateKey phoneKey;
    ServerHandshake server{macKey};
    ClientHandshake client{phoneKey};
};

TEST(Handshake, BothEndsAgreeOnTheCodeAndMirrorImageKeys)
{
    Ends ends;
    ASSERT_EQ(ends.client.m1().size(), 101u);
    Bytes m2 = ends.server.receiveM1(ends.client.m1());
    // 32 bytes of ephemeral key, 32 of identity key, 16 of nonce and a 64-byte signature make 144.
    // In m3 a 16-byte nonce and a 64-byte signature make 80.
    ASSERT_EQ(m2.size(), 144u);
    auto reply = ends.client.receive(m2);
    ASSERT_EQ(reply.m3.size(), 80u);
    SecureResult serverResult = ends.server.receiveM3(reply.m3);

    EXPECT_EQ(serverResult.peerKey, ends.phoneKey.publicKey());
    EXPECT_EQ(reply.result.peerKey, ends.macKey.publicKey());
    EXPECT_EQ(serverResult.code, reply.result.code);
    EXPECT_EQ(serverResult.sendKey, reply.result.receiveKey);
    EXPECT_EQ(serverResult.receiveKey, reply.result.sendKey);
    // Each direction needs its own key. RecordCipher counts its nonces from zero, so one key
    // shared by both directions would use the same nonce for two different messages.
    EXPECT_FALSE(serverResult.sendKey == serverResult.receiveKey);

    // The code is SHA-256 of the code label and the transcript, its first 4 bytes modulo 10^6.
    Bytes transcript = join({ends.client.m1(), m2, Bytes(reply.m3.begin(), reply.m3.begin() + 16)});
    // The transcript stops after the nonce of m3 and leaves out the signature that follows,
    // because that signature is itself made over the transcript.
    EXPECT_EQ(serverResult.code, SecureWire::code(transcript));
    // Six digits and the blank between the two groups of three.
    ASSERT_EQ(serverResult.code.size(), 7u);
    EXPECT_EQ(serverResult.code[3], ' ');
    EXPECT_EQ(Bytes(ends.client.m1().begin(), ends.client.m1().begin() + 5), (Bytes{'Q', 'R', 'N', '1', 1}));
}

TEST(Handshake, ServerRefusesBadFirstMessages)
{
    Ed25519PrivateKey phone;
    ClientHandshake client(phone);
    Bytes good = client.m1();
    Bytes wrongMagic = good;
    wrongMagic[0] = 'X';
    Bytes version2 = good;
    version2[4] = 2;
    struct Case {
        const char* name;
        Bytes m1;
        SecureWireError expected;
    };
    // The length cases cut or add a single byte, so they pin the size to exactly 101. The version
    // has an error of its own, apart from malformed, although the magic stands right before it.
    for (const Case& c : {Case{"100 bytes", Bytes(good.begin(), good.end() - 1), SecureWireError::malformed},
                          Case{"102 bytes", join({good, Bytes{0}}), SecureWireError::malformed},
                          Case{"wrong magic", wrongMagic, SecureWireError::malformed},
                          Case{"version 2", version2, SecureWireError::badVersion}}) {
        // The braces matter: with parentheses this line would declare a function instead of
        // creating a server.
        ServerHandshake server{Ed25519PrivateKey()};
        EXPECT_EQ(refusal([&] { server.receiveM1(c.m1); }), c.expected) << c.name;
    }
}

TEST(Handshake, ServerRefusesBadThirdMessages)
{
    Ends ends;
    Bytes m2 = ends.server.receiveM1(ends.client.m1());
    Bytes m3 = ends.client.receive(m2).m3;

    // A nonce that misses the commitment, signed properly over its own transcript.
    Bytes otherNonce(16, 0x55);
    // The signature must match the substituted nonce. Otherwise the message would be wrong in two
    // ways, and the test could not show that the commitment is checked.
    Bytes otherTranscript = join({ends.client.m1(), m2, otherNonce});
    Bytes wrongNonce =
        join({otherNonce, ends.phoneKey.sign(join({bytes(SecureWire::kClientSignatureContext), otherTranscript}))});
    // The right nonce, signed with the server's context instead of the client's.
    Bytes transcript = join({ends.client.m1(), m2, Bytes(m3.begin(), m3.begin() + 16)});
    Bytes swappedContext = join({Bytes(m3.begin(), m3.begin() + 16),
                                 ends.phoneKey.sign(join({bytes(SecureWire::kServerSignatureContext), transcript}))});
    Bytes flippedSignature = m3;
    // The signature fills bytes 16 to 79 of m3, so byte 40 lies inside it and the nonce stays
    // intact.
    flippedSignature[40] ^= 0x80;

    struct Case {
        const char* name;
        Bytes m3;
        SecureWireError expected;
    };
    // All cases go to the same server, which has already accepted m1. That also shows that one
    // refusal does not change the answer to the next message.
    for (const Case& c : {Case{"79 bytes", Bytes(m3.begin(), m3.end() - 1), SecureWireError::malformed},
                          Case{"81 bytes", join({m3, Bytes{0}}), SecureWireError::malformed},
                          Case{"nonce off the commitment", wrongNonce, SecureWireError::badCommitment},
                          Case{"contexts swapped", swappedContext, SecureWireError::badSignature},
                          Case{"flipped signature", flippedSignature, SecureWireError::badSignature}}) {
        EXPECT_EQ(refusal([&] { ends.server.receiveM3(c.m3); }), c.expected) << c.name;
    }
    // The refusals above must not use up the handshake: the genuine m3 still completes it.
    EXPECT_NO_THROW(ends.server.receiveM3(m3));
}

TEST(Handshake, ServerRefusesThirdMessageBeforeTheFirst)
{
    ServerHandshake server{Ed25519PrivateKey()};
    // 80 bytes is the right length, so the refusal comes from the missing first message and not
    // from the size.
    EXPECT_EQ(refusal([&] { server.receiveM3(Bytes(80, 0)); }), SecureWireError::malformed);
}

// Both servers receive the same m1, so the nonce in m3 fits the commitment at either one. Their
// own m2 messages differ, and since the client signs over the m2 it saw, only the signature fails
// at the other server.
TEST(Handshake, ServerRefusesThirdMessageSignedOverAnotherSecondMessage)
{
    Ed25519PrivateKey phone;
    ClientHandshake client(phone);
    ServerHandshake seen{Ed25519PrivateKey()};
    ServerHandshake other{Ed25519PrivateKey()};
    Bytes m2 = seen.receiveM1(client.m1());
    other.receiveM1(client.m1());
    Bytes m3 = client.receive(m2).m3;
    EXPECT_EQ(refusal([&] { other.receiveM3(m3); }), SecureWireError::badSignature);
}

TEST(Handshake, ClientRefusesBadSecondMessages)
{
    Ed25519PrivateKey mac;
    Ed25519PrivateKey phone;
    ClientHandshake probe(phone);
    ServerHandshake server(mac);
    // This genuine reply is used for the two length cases; the others are assembled by hand below.
    Bytes m2 = server.receiveM1(probe.m1());

    // An m2 for this client, signed with the client's context instead of the server's.
    X25519PrivateKey ephemeral;
    // These 80 bytes are the part of m2 before the signature. The signature also covers m1, which
    // ties the reply to this client's first message.
    Bytes signedPart = join({ephemeral.publicKey(), mac.publicKey(), Bytes(16, 9)});
    Bytes swapped =
        join({signedPart, mac.sign(join({bytes(SecureWire::kClientSignatureContext), probe.m1(), signedPart}))});
    Bytes proper =
        join({signedPart, mac.sign(join({bytes(SecureWire::kServerSignatureContext), probe.m1(), signedPart}))});
    Bytes tamperedNonce = proper;
    // The nonce occupies bytes 64 to 79, so byte 70 changes it while both keys stay as they were.
    tamperedNonce[70] ^= 1;
    // Signed as it should be, with an all-zero ephemeral key.
    Bytes zeroPart = join({Bytes(32, 0), mac.publicKey(), Bytes(16, 9)});
    // With a valid signature in place, the expected error is badKey and not badSignature.
    Bytes zeroKey =
        join({zeroPart, mac.sign(join({bytes(SecureWire::kServerSignatureContext), probe.m1(), zeroPart}))});

    struct Case {
        const char* name;
        Bytes m2;
        std::optional<SecureWireError> expected;
    };
    // The accepted message comes last and goes to the same client, so it also shows that earlier
    // refusals leave the client able to finish. An empty expectation stands for acceptance.
    for (const Case& c : {Case{"143 bytes", Bytes(m2.begin(), m2.end() - 1), SecureWireError::malformed},
                          Case{"145 bytes", join({m2, Bytes{0}}), SecureWireError::malformed},
                          Case{"contexts swapped", swapped, SecureWireError::badSignature},
                          Case{"nonce changed after signing", tamperedNonce, SecureWireError::badSignature},
                          Case{"all-zero ephemeral key", zeroKey, SecureWireError::badKey},
                          Case{"signed for this client", proper, std::nullopt}}) {
        EXPECT_EQ(refusal([&] { probe.receive(c.m2); }), c.expected) << c.name;
    }
}

TEST(Handshake, ServerRefusesUnusableKeysInTheFirstMessageAtOnce)
{
    Ed25519PrivateKey phone;
    ClientHandshake client(phone);
    // Overwrites 32 bytes in a copy of m1. Offset 5, after magic and version, is the ephemeral
    // key; offset 37 is the identity key.
    auto withKey = [&](std::size_t offset, Bytes key) {
        Bytes m1 = client.m1();
        std::copy(key.begin(), key.end(), m1.begin() + static_cast<std::ptrdiff_t>(offset));
        return m1;
    };
    auto littleEndian = [](std::uint8_t low, std::uint8_t high) {
        Bytes key(32, 0);
        key[0] = low;
        key[31] = high;
        return key;
    };
    Bytes p(32, 0xff);  // 2^255 - 19, little-endian: y must lie below it
    // The lowest byte is 256 - 19 = 237, or 0xed. The top byte is 0x7f because 2^255 - 19 leaves
    // the highest bit clear.
    p[0] = 0xed;
    p[31] = 0x7f;
    struct Case {
        const char* name;
        Bytes m1;
    };
    // An Ed25519 public key is y, with the sign of x in the top bit of the last byte. For y = 1, x
    // is 0 and has no negative counterpart, so setting that bit with 0x80 gives an invalid
    // encoding.
    for (const Case& c : {Case{"identity y = 2 is off the curve", withKey(37, littleEndian(2, 0))},
                          Case{"identity y = p is not canonical", withKey(37, p)},
                          Case{"identity x = 0 with the sign bit set", withKey(37, littleEndian(1, 0x80))},
                          Case{"ephemeral key 0 is of low order", withKey(5, littleEndian(0, 0))},
                          Case{"ephemeral key 1 is of low order", withKey(5, littleEndian(1, 0))}}) {
        ServerHandshake server{Ed25519PrivateKey()};
        EXPECT_EQ(refusal([&] { server.receiveM1(c.m1); }), SecureWireError::badKey) << c.name;
        // Nothing was accepted: a third message finds no first one.
        EXPECT_EQ(refusal([&] { server.receiveM3(Bytes(80, 0)); }), SecureWireError::malformed) << c.name;
    }
    ServerHandshake server{Ed25519PrivateKey()};
    // The counterexample: a small y is not refused for being small, only for failing to give a
    // point.
    EXPECT_NO_THROW(server.receiveM1(withKey(37, littleEndian(3, 0)))) << "identity y = 3 is on the curve";
}

Bytes fromHex(std::string_view hex)
{
    Bytes out;
    // Writing i + 1 < size keeps empty input from wrapping around, as size - 1 would. A lone last
    // digit is ignored, and std::stoi throws if a pair does not begin with a hex digit.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return out;
}

Bytes raw(const SymmetricKey& key)
{
    return Bytes(key.bytes.begin(), key.bytes.end());
}

// Worked out once with Python's cryptography package from fixed secrets (the vector of
// docs/protocol.md), so that a mistake made alike on both ends of our own code cannot pass.
TEST(Handshake, MatchesTheIndependentlyComputedVector)
{
    const Bytes macSeed = fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    const Bytes macEphemeral = fromHex("202122232425262728292a2b2c2d2e2f303132333435363738393a3b3c3d3e3f");
    const Bytes macNonce = fromHex("404142434445464748494a4b4c4d4e4f");
    const Bytes phoneSeed = fromHex("808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f");
    const Bytes phoneEphemeral = fromHex("a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3b4b5b6b7b8b9babbbcbdbebf");
    const Bytes phoneNonce = fromHex("c0c1c2c3c4c5c6c7c8c9cacbcccdcecf");
    const Bytes m1 = fromHex(
        "51524e3101605a725d2a4adfeeb1a29e17edd621c1b7593ee8cdbc44ac6c4ab6e2f805d23ccd14b37f956e953194ff7fb73b3d81dcc5"
        "61d61a7538094b7c3e1a643ee5f3aad4f376ea1200f6ee38e9d24177b882cf10532899277b7eb4b6e68fa13eeaf5fe");
    const Bytes m2 = fromHex(
        "358072d6365880d1aeea329adf9121383851ed21a28e3b75e965d0d2cd16625403a107bff3ce10be1d70dd18e74bc09967e4d6309ba5"
        "0d5f1ddc8664125531b8404142434445464748494a4b4c4d4e4f5ff1d72d1c2fd3c50a9837600ae8f5bed0f1ed1a780c0e3008bcf92b"
        "f225aeb7f3e43c733af92e7d3330cfea85d17440431f7fd5d328a9d5d8dbbda26d426409");
    const Bytes m3 = fromHex(
        "c0c1c2c3c4c5c6c7c8c9cacbcccdcecf69fe7708bf69d165994b4c61d1616aed7e41cc451abc1d6ea7737bf30ab60416f61a06d61a4d"
        "829a001cba72956744c825e8a4868a5b2c1edac4d0f546429103");
    const Bytes clientToServer = fromHex("73808da780971c6a7ca80e071100382789603a3e7361d858bf6cf623ea667083");
    const Bytes serverToClient = fromHex("446ba57ed991d2f6a85e5a36ef0f757c61a420eadfb032b3b26979eae456ecfb");
    const std::string code = "963 353";

    Ed25519PrivateKey macKey = Ed25519PrivateKey::fromRaw(macSeed);
    Ed25519PrivateKey phoneKey = Ed25519PrivateKey::fromRaw(phoneSeed);
    // Passing in the ephemeral key and the nonce removes the randomness. Ed25519 signatures are
    // deterministic, so whole messages can be compared byte for byte.
    ServerHandshake server(macKey, X25519PrivateKey::fromRaw(macEphemeral), macNonce);
    ClientHandshake client(phoneKey, X25519PrivateKey::fromRaw(phoneEphemeral), phoneNonce);

    EXPECT_EQ(client.m1(), m1);
    // Each end is fed the message from the vector, not the other end's output, so a mismatch
    // points to the end that caused it.
    EXPECT_EQ(server.receiveM1(m1), m2);
    auto reply = client.receive(m2);
    EXPECT_EQ(reply.m3, m3);
    SecureResult serverResult = server.receiveM3(m3);

    EXPECT_EQ(serverResult.code, code);
    EXPECT_EQ(serverResult.peerKey, Bytes(m1.begin() + 37, m1.begin() + 69));
    // The keys are named by direction: what the client sends with is what the server receives
    // with.
    EXPECT_EQ(raw(serverResult.receiveKey), clientToServer);
    EXPECT_EQ(raw(serverResult.sendKey), serverToClient);
    EXPECT_EQ(reply.result.code, code);
    EXPECT_EQ(reply.result.peerKey, macKey.publicKey());
    EXPECT_EQ(raw(reply.result.sendKey), clientToServer);
    EXPECT_EQ(raw(reply.result.receiveKey), serverToClient);
}

// Checks the padding, which a code picked at random would seldom show: a value of 42 must read
// "000 042", not "42".
TEST(SecureWireCode, IsSixDigitsWithLeadingZerosSplitByABlank)
{
    // Search transcripts until one whose code value is below 1000, so the leading zeros show.
    for (std::uint32_t i = 0; i < 100000; ++i) {
        Bytes transcript(4);
        SecureWire::writeHeader(transcript.data(), i);
        auto h = Sha256::hash({bytes(SecureWire::kCodeLabel), transcript});
        // The first four hash bytes are read big-endian, so h[0] weighs most.
        std::uint32_t v = (std::uint32_t{h[0]} << 24) | (std::uint32_t{h[1]} << 16) | (std::uint32_t{h[2]} << 8) | h[3];
        // About one value in 1000 passes, so some 100 hits are expected in 100000 tries, and the
        // first one ends the test.
        if (v % 1'000'000 >= 1000) continue;
        char expected[16];
        std::snprintf(expected, sizeof expected, "000 %03u", v % 1'000'000);
        EXPECT_EQ(SecureWire::code(transcript), expected);
        return;
    }
    // Reached only when no transcript qualified, so the test cannot pass without having compared a
    // code.
    FAIL() << "no small code found";
}

}  // namespace
}  // namespace quarn
