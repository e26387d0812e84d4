#include "transport/link/ClientHandshake.hpp"
#include "transport/link/CryptoError.hpp"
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
    try {
        step();
    } catch (const SecureWireError& e) {
        return e;
    }
    return std::nullopt;
}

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
    ASSERT_EQ(m2.size(), 144u);
    auto reply = ends.client.receive(m2);
    ASSERT_EQ(reply.m3.size(), 80u);
    SecureResult serverResult = ends.server.receiveM3(reply.m3);

    EXPECT_EQ(serverResult.peerKey, ends.phoneKey.publicKey());
    EXPECT_EQ(reply.result.peerKey, ends.macKey.publicKey());
    EXPECT_EQ(serverResult.code, reply.result.code);
    EXPECT_EQ(serverResult.sendKey, reply.result.receiveKey);
    EXPECT_EQ(serverResult.receiveKey, reply.result.sendKey);
    EXPECT_FALSE(serverResult.sendKey == serverResult.receiveKey);

    // The code is SHA-256 of the code label and the transcript, its first 4 bytes modulo 10^6.
    Bytes transcript = join({ends.client.m1(), m2, Bytes(reply.m3.begin(), reply.m3.begin() + 16)});
    EXPECT_EQ(serverResult.code, SecureWire::code(transcript));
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
    for (const Case& c : {Case{"100 bytes", Bytes(good.begin(), good.end() - 1), SecureWireError::malformed},
                          Case{"102 bytes", join({good, Bytes{0}}), SecureWireError::malformed},
                          Case{"wrong magic", wrongMagic, SecureWireError::malformed},
                          Case{"version 2", version2, SecureWireError::badVersion}}) {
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
    Bytes otherTranscript = join({ends.client.m1(), m2, otherNonce});
    Bytes wrongNonce = join({otherNonce, ends.phoneKey.sign(join({bytes(SecureWire::kClientSignatureContext),
                                                                  otherTranscript}))});
    // The right nonce, signed with the server's context instead of the client's.
    Bytes transcript = join({ends.client.m1(), m2, Bytes(m3.begin(), m3.begin() + 16)});
    Bytes swappedContext = join({Bytes(m3.begin(), m3.begin() + 16),
                                 ends.phoneKey.sign(join({bytes(SecureWire::kServerSignatureContext), transcript}))});
    Bytes flippedSignature = m3;
    flippedSignature[40] ^= 0x80;

    struct Case {
        const char* name;
        Bytes m3;
        SecureWireError expected;
    };
    for (const Case& c : {Case{"79 bytes", Bytes(m3.begin(), m3.end() - 1), SecureWireError::malformed},
                          Case{"81 bytes", join({m3, Bytes{0}}), SecureWireError::malformed},
                          Case{"nonce off the commitment", wrongNonce, SecureWireError::badCommitment},
                          Case{"contexts swapped", swappedContext, SecureWireError::badSignature},
                          Case{"flipped signature", flippedSignature, SecureWireError::badSignature}}) {
        EXPECT_EQ(refusal([&] { ends.server.receiveM3(c.m3); }), c.expected) << c.name;
    }
    EXPECT_NO_THROW(ends.server.receiveM3(m3));
}

TEST(Handshake, ServerRefusesThirdMessageBeforeTheFirst)
{
    ServerHandshake server{Ed25519PrivateKey()};
    EXPECT_EQ(refusal([&] { server.receiveM3(Bytes(80, 0)); }), SecureWireError::malformed);
}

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
    Bytes m2 = server.receiveM1(probe.m1());

    // An m2 for this client, signed with the client's context instead of the server's.
    X25519PrivateKey ephemeral;
    Bytes signedPart = join({ephemeral.publicKey(), mac.publicKey(), Bytes(16, 9)});
    Bytes swapped = join(
        {signedPart, mac.sign(join({bytes(SecureWire::kClientSignatureContext), probe.m1(), signedPart}))});
    Bytes proper = join(
        {signedPart, mac.sign(join({bytes(SecureWire::kServerSignatureContext), probe.m1(), signedPart}))});
    Bytes tamperedNonce = proper;
    tamperedNonce[70] ^= 1;

    struct Case {
        const char* name;
        Bytes m2;
        std::optional<SecureWireError> expected;
    };
    for (const Case& c : {Case{"143 bytes", Bytes(m2.begin(), m2.end() - 1), SecureWireError::malformed},
                          Case{"145 bytes", join({m2, Bytes{0}}), SecureWireError::malformed},
                          Case{"contexts swapped", swapped, SecureWireError::badSignature},
                          Case{"nonce changed after signing", tamperedNonce, SecureWireError::badSignature},
                          Case{"signed for this client", proper, std::nullopt}}) {
        EXPECT_EQ(refusal([&] { probe.receive(c.m2); }), c.expected) << c.name;
    }
}

TEST(Handshake, LowOrderEphemeralKeyFailsInTheKeyLibrary)
{
    Ed25519PrivateKey phone;
    ClientHandshake client(phone);
    ServerHandshake server{Ed25519PrivateKey()};
    Bytes m2 = server.receiveM1(client.m1());
    Bytes m3 = client.receive(m2).m3;

    // The same client, but announcing the all-zero X25519 key: m1 is accepted, the shared
    // secret is refused by the library, whose error passes through.
    ServerHandshake victim{Ed25519PrivateKey()};
    Bytes m1 = client.m1();
    std::fill(m1.begin() + 5, m1.begin() + 37, 0);
    Bytes victimM2 = victim.receiveM1(m1);
    Bytes transcript = join({m1, victimM2, Bytes(m3.begin(), m3.begin() + 16)});
    Bytes forged = join({Bytes(m3.begin(), m3.begin() + 16),
                         phone.sign(join({bytes(SecureWire::kClientSignatureContext), transcript}))});
    EXPECT_THROW(victim.receiveM3(forged), CryptoError);
}

TEST(SecureWireCode, IsSixDigitsWithLeadingZerosSplitByABlank)
{
    // Search transcripts until one whose code value is below 1000, so the leading zeros show.
    for (std::uint32_t i = 0; i < 100000; ++i) {
        Bytes transcript(4);
        SecureWire::writeHeader(transcript.data(), i);
        auto h = Sha256::hash({bytes(SecureWire::kCodeLabel), transcript});
        std::uint32_t v = (std::uint32_t{h[0]} << 24) | (std::uint32_t{h[1]} << 16) | (std::uint32_t{h[2]} << 8) | h[3];
        if (v % 1'000'000 >= 1000) continue;
        char expected[16];
        std::snprintf(expected, sizeof expected, "000 %03u", v % 1'000'000);
        EXPECT_EQ(SecureWire::code(transcript), expected);
        return;
    }
    FAIL() << "no small code found";
}

}  // namespace
}  // namespace quarn
