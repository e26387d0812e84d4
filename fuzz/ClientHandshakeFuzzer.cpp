// Feeds the client's handshake an arbitrary m2, or a genuine m2 with the input mixed into it
// (so that fuzzing reaches the checks past the size).
#include "transport/link/ClientHandshake.hpp"
#include "transport/link/CryptoError.hpp"
#include "transport/link/SecureWireError.hpp"
#include "transport/link/ServerHandshake.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace quarn;
    static const Ed25519PrivateKey mac;
    static const Ed25519PrivateKey phone;
    if (size < 1) return 0;
    bool mixed = data[0] & 1;
    Bytes input(data + 1, data + size);
    ClientHandshake client(phone);
    try {
        Bytes m2 = input;
        if (mixed) {
            ServerHandshake server(mac);
            m2 = server.receiveM1(client.m1());
            for (std::size_t i = 0; i < input.size() && i < m2.size(); ++i) m2[i] ^= input[i];
        }
        auto reply = client.receive(m2);
        if (reply.m3.size() != ServerHandshake::kM3Size) __builtin_trap();
    } catch (const SecureWireError&) {
    } catch (const CryptoError&) {}
    return 0;
}
