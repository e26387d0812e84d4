#pragma once

#include "base/Bytes.hpp"
#include "base/Date.hpp"

#include <optional>
#include <string>
#include <vector>

namespace quarn {

// A remembered phone, recognised by its public signing key.
struct PairedPhone {
    Bytes key;
    std::string name;
    std::string model;
    Date lastUsed;

    // Keys byte for byte, names and models under Unicode canonical equivalence, dates exactly.
    friend bool operator==(const PairedPhone& a, const PairedPhone& b);

    // The stored form: UTF-8 JSON text of an array of {"key" (Base64), "name", "model",
    // "lastUsed" (seconds since 2001-01-01 UTC)}, in list order.
    static Bytes encodeList(const std::vector<PairedPhone>& phones);

    // Every object needs all four keys with the right JSON types and valid Base64 under "key";
    // unknown keys are ignored. Any failure fails the whole list, and so does nesting deeper
    // than any list of ours (a stack-deep text is refused before it is built).
    static std::optional<std::vector<PairedPhone>> decodeList(const Bytes& json);
};

}  // namespace quarn
