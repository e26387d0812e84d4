/*
 * Turns message keys into text in the user's language. Each lookup works out the language afresh
 * from the environment, then searches that language's table and after it the English one. Both
 * tables are parsed from embedded JSON on first use and kept from then on. Formatting starts from
 * such a lookup and fills the placeholders from left to right.
 */
#include "base/L10n.hpp"

#include "base/L10nTables.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string_view>

namespace quarn::L10n {

namespace {

using Table = std::map<std::string, std::string>;

Table parseTable(std::string_view json)
{
    Table table;
    auto document = nlohmann::json::parse(json, nullptr, false);
    // Parsing is told not to throw, so malformed JSON gives a value that is no object, and the
    // table stays empty.
    if (!document.is_object()) return table;
    for (const auto& [key, value] : document.items()) {
        if (value.is_string()) table[key] = value.get<std::string>();
    }
    return table;
}

const Table& tableFor(Language language)
{
    static const Table english = parseTable(L10nTables::english());
    static const Table japanese = parseTable(L10nTables::japanese());
    return language == Language::japanese ? japanese : english;
}

std::string argumentText(const Argument& argument)
{
    if (auto* s = std::get_if<std::string>(&argument)) return *s;
    return std::to_string(std::get<long long>(argument));
}

}  // namespace

std::string userLocaleName()
{
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        // A variable set to an empty string counts as unset, and the next one is tried.
        if (value && *value) return value;
    }
    return {};
}

Language userLanguage()
{
    const std::string locale = userLocaleName();
    const bool plainLocale = locale.empty() || locale == "C" || locale.starts_with("C.") || locale == "POSIX";
    const char* priorities = std::getenv("LANGUAGE");
    if (!plainLocale && priorities) {
        std::string_view rest(priorities);
        while (!rest.empty()) {
            const std::string_view entry = rest.substr(0, rest.find(':'));
            // With "fr:ja" the entry is "fr", and three characters go, leaving "ja". The last
            // entry has no colon after it, so the minimum keeps the removal within the string.
            rest.remove_prefix(std::min(rest.size(), entry.size() + 1));
            if (entry.starts_with("ja")) return Language::japanese;
            if (entry.starts_with("en")) return Language::english;
        }
    }
    return locale.starts_with("ja") ? Language::japanese : Language::english;
}

std::string text(const std::string& key)
{
    for (Language language : {userLanguage(), Language::english}) {
        const Table& table = tableFor(language);
        if (auto it = table.find(key); it != table.end()) return it->second;
    }
    return key;
}

std::string format(const std::string& key, std::initializer_list<Argument> arguments)
{
    std::string pattern = text(key);
    std::string out;
    auto next = arguments.begin();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        std::string_view rest(pattern.data() + i, pattern.size() - i);
        if (rest.starts_with("%%")) {
            out += '%';
            // The loop's own step passes one character, so each branch skips the placeholder's
            // length less one.
            i += 1;
        } else if (rest.starts_with("%@") || rest.starts_with("%lld")) {
            // A placeholder with no argument left vanishes from the output, and surplus arguments
            // are ignored.
            if (next != arguments.end()) out += argumentText(*next++);
            i += rest.starts_with("%@") ? 1 : 3;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

}  // namespace quarn::L10n
