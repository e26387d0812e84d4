// Feeds the input to a wire reader in pieces (the first byte chooses the piece size) and takes
// every frame, as a connection's records would.
#include "transport/wire/WireReader.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const std::size_t piece = std::size_t{data[0]} + 1;
    quarn::WireReader reader;
    try {
        for (std::size_t at = 1; at < size; at += piece) {
            const std::size_t end = at + piece < size ? at + piece : size;
            reader.append(quarn::Bytes(data + at, data + end));
            while (reader.next()) {}
        }
    } catch (const quarn::WireTooLarge&) {}
    return 0;
}
