// Feeds arbitrary bytes to the record reader in arbitrary pieces, under either limit.
#include "transport/link/RecordReader.hpp"
#include "transport/link/SecureWireError.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace quarn;
    if (size < 2) return 0;
    RecordReader reader;
    reader.limit = (data[0] & 1) ? RecordReader::kSecuredLimit : RecordReader::kHandshakeLimit;
    // The second byte picks a piece size from 1 to 64, never 0, so the loop below always advances:
    // a byte of 200 gives 200 % 64 + 1 = 9.
    std::size_t piece = data[1] % 64 + 1;
    data += 2;
    size -= 2;
    try {
        for (std::size_t offset = 0; offset < size; offset += piece) {
            std::size_t length = offset + piece < size ? piece : size - offset;
            reader.append(Bytes(data + offset, data + offset + length));
            while (auto body = reader.next()) {
                if (static_cast<std::int64_t>(body->size()) > reader.limit) __builtin_trap();
            }
        }
    } catch (const SecureWireError& e) {
        // An oversized record is the one error tolerated here; another error value traps, and an
        // exception of an unrelated type escapes to the fuzzer.
        if (e.value() != SecureWireError::tooLarge) __builtin_trap();
    }
    return 0;
}
