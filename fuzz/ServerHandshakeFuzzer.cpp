// Feeds the server's handshake an arbitrary m1 then an arbitrary m3, or a genuine m1 from a
// client followed by an arbitrary m3. Only protocol and key-library errors may come out.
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
    bool genuineM1 = data[0] & 1;
    std::span<const std::uint8_t> rest(data + 1, size - 1);
    ServerHandshake server(mac);
    try {
        std::span<const std::uint8_t> m3 = rest;
        if (genuineM1) {
            ClientHandshake client(phone);
            server.receiveM1(client.m1());
        } else {
            std::size_t split = rest.size() < ServerHandshake::kM1Size ? rest.size() : ServerHandshake::kM1Size;
            server.receiveM1(rest.first(split));
            m3 = rest.subspan(split);
        }
        server.receiveM3(m3);
    } catch (const SecureWireError&) {
    } catch (const CryptoError&) {
    }
    return 0;
}
