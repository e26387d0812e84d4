/*
 * Parses JSON in two passes over the same text. The first sends parser events to DepthLimit, which
 * stores no values and stops the parser at a syntax error or at nesting beyond the limit. Only
 * text that gets through it reaches the second pass, which builds the value.
 */
#include "base/BoundedJson.hpp"

namespace quarn::BoundedJson {

namespace {

using nlohmann::json;

// Refuses the text as soon as it opens one array or object too many.
class DepthLimit final : public nlohmann::json_sax<json> {
public:
    explicit DepthLimit(std::size_t maxDepth) : maxDepth_(maxDepth) {}

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool key(string_t&) override { return true; }
    bool start_object(std::size_t) override { return open(); }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    // Returning false makes sax_parse stop and fail. With maxDepth_ 1, "[1]" passes at depth 1,
    // while the second bracket of "[[" makes it 2 and fails.
    bool open() { return ++depth_ <= maxDepth_; }
    bool close()
    {
        --depth_;
        return true;
    }

    std::size_t maxDepth_;
    std::size_t depth_ = 0;
};

}  // namespace

std::optional<json> parse(std::string_view text, std::size_t maxDepth)
{
    DepthLimit limit(maxDepth);
    if (!json::sax_parse(text, &limit)) return std::nullopt;
    // With exceptions turned off, a failure comes back as a discarded value.
    json value = json::parse(text, nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

}  // namespace quarn::BoundedJson
