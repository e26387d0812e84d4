/*
 * Maps each protocol error to its fixed case name.
 */
#include "transport/link/SecureWireError.hpp"

namespace quarn {

const char* SecureWireError::what() const noexcept
{
    switch (value_) {
    case malformed: return "malformed";
    case badVersion: return "badVersion";
    case badSignature: return "badSignature";
    case badCommitment: return "badCommitment";
    case tooLarge: return "tooLarge";
    case decrypt: return "decrypt";
    case timedOut: return "timedOut";
    case badKey: return "badKey";
    }
    // Reached only by a value outside the enumerators; the string literals need no allocation,
    // which suits noexcept.
    return "malformed";
}

}  // namespace quarn
