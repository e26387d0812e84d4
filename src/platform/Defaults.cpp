/*
 * Answers typed reads of a key-value store whose actual storage a derived class supplies. Each
 * typed reader goes through `object`, which prefers the stored object to the registered default,
 * and then converts its own copy by visiting the variant, after the lock has been released. Reads,
 * writes and registration share one mutex, which is held while the storage hooks run. That mutex
 * is not recursive, so a hook that called back into `object`, `set` or `remove` on the same store
 * would deadlock.
 */
#include "platform/Defaults.hpp"

#include <cctype>
#include <charconv>
#include <cstdlib>

namespace quarn {

namespace {

// Merges several lambdas into one visitor. The readers give each alternative its own lambda, so
// overload resolution finds an exact match instead of converting between bool, the integers and
// double.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// Reads the number at the start of the text and ignores what follows it: "12.5px" gives 12.5,
// "abc" gives none.
std::optional<double> numberFromText(const std::string& text)
{
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    // strtod returns 0 both for "0" and for text without a number; only an end pointer that has
    // not moved tells the second case apart.
    if (end == text.c_str()) return std::nullopt;
    return value;
}

}  // namespace

void Defaults::registerDefaults(const std::map<std::string, DefaultsValue>& values)
{
    std::lock_guard lock(mutex_);
    // Registering a key again replaces its earlier default; keys not in `values` keep theirs.
    for (const auto& [key, value] : values) registered_[key] = value;
}

std::optional<DefaultsValue> Defaults::object(const std::string& key)
{
    std::lock_guard lock(mutex_);
    if (auto stored = storedObject(key)) return stored;
    if (auto it = registered_.find(key); it != registered_.end()) return it->second;
    return std::nullopt;
}

bool Defaults::boolean(const std::string& key)
{
    auto value = object(key);
    if (!value) return false;
    return std::visit(Overloaded{
                          [](bool b) { return b; },
                          [](std::int64_t n) { return n != 0; },
                          [](std::uint64_t n) { return n != 0; },
                          [](double d) { return d != 0; },
                          [](const std::string& s) {
                              // Leading Y, y, T, t or a non-zero digit, as the original store reads it.
                              std::size_t i = s.find_first_not_of(" \t\n");
                              if (i == std::string::npos) return false;
                              // One sign and then the leading zeros are skipped, so "-05" is
                              // decided by its 5 and is true, while "000" runs out of characters
                              // and "0.5" stops at the point: both false.
                              if (s[i] == '+' || s[i] == '-') ++i;
                              while (i < s.size() && s[i] == '0') ++i;
                              if (i >= s.size()) return false;
                              char c = s[i];
                              return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
                          },
                          [](const Bytes&) { return false; },
                      },
                      *value);
}

std::int64_t Defaults::integer(const std::string& key)
{
    auto value = object(key);
    if (!value) return 0;
    return std::visit(Overloaded{
                          [](bool b) -> std::int64_t { return b ? 1 : 0; },
                          [](std::int64_t n) { return n; },
                          [](std::uint64_t n) { return static_cast<std::int64_t>(n); },
                          [](double d) -> std::int64_t {
                              // Casting a double that int64 cannot hold is undefined, so the
                              // limits sit just inside 2^63 (about 9.22e18). The test is written
                              // negated so that NaN, which fails both comparisons, also gives 0.
                              // Within the limits the cast drops the fraction: -2.7 becomes -2.
                              if (!(d > -9.2e18 && d < 9.2e18)) return 0;
                              return static_cast<std::int64_t>(d);
                          },
                          [](const std::string& s) -> std::int64_t {
                              auto d = numberFromText(s);
                              if (!d || !(*d > -9.2e18 && *d < 9.2e18)) return 0;
                              return static_cast<std::int64_t>(*d);
                          },
                          [](const Bytes&) -> std::int64_t { return 0; },
                      },
                      *value);
}

double Defaults::doubleValue(const std::string& key)
{
    auto value = object(key);
    if (!value) return 0;
    return std::visit(Overloaded{
                          [](bool b) { return b ? 1.0 : 0.0; },
                          [](std::int64_t n) { return static_cast<double>(n); },
                          [](std::uint64_t n) { return static_cast<double>(n); },
                          [](double d) { return d; },
                          [](const std::string& s) { return numberFromText(s).value_or(0.0); },
                          [](const Bytes&) { return 0.0; },
                      },
                      *value);
}

std::optional<std::string> Defaults::string(const std::string& key)
{
    auto value = object(key);
    if (!value) return std::nullopt;
    return std::visit(Overloaded{
                          [](bool b) -> std::optional<std::string> { return b ? "1" : "0"; },
                          [](std::int64_t n) -> std::optional<std::string> { return std::to_string(n); },
                          [](std::uint64_t n) -> std::optional<std::string> { return std::to_string(n); },
                          [](double d) -> std::optional<std::string> {
                              // Without a precision, to_chars writes the shortest text that reads
                              // back as the same double. That takes at most 24 characters, so the
                              // buffer cannot run out and `ec` needs no check.
                              char buffer[32];
                              auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d);
                              return std::string(buffer, end);
                          },
                          [](const std::string& s) -> std::optional<std::string> { return s; },
                          [](const Bytes&) -> std::optional<std::string> { return std::nullopt; },
                      },
                      *value);
}

std::optional<Bytes> Defaults::data(const std::string& key)
{
    auto value = object(key);
    if (!value) return std::nullopt;
    // Only a Bytes object counts as data; text and numbers are not converted.
    if (auto* bytes = std::get_if<Bytes>(&*value)) return *bytes;
    return std::nullopt;
}

void Defaults::set(const std::string& key, DefaultsValue value)
{
    std::lock_guard lock(mutex_);
    store(key, value);
}

void Defaults::remove(const std::string& key)
{
    std::lock_guard lock(mutex_);
    // Only the stored object goes; a default registered for the key answers reads again
    // afterwards.
    erase(key);
}

}  // namespace quarn
