#pragma once

#include <initializer_list>
#include <string>
#include <variant>

namespace quarn::L10n {

// The user's language, chosen as gettext chooses: the first of LANGUAGE's colon-separated list
// that the program has (unless the locale is C or POSIX, which ignores that list), else Japanese
// when the first set of LC_ALL, LC_MESSAGES and LANG starts with "ja", English otherwise.
enum class Language { english, japanese };
Language userLanguage();
// The locale setting the language is taken from (the first set of those three, "ja_JP.UTF-8" for
// instance), empty when none is set.
std::string userLocaleName();

// The text of `key` in the user's language, else in English, else the key itself.
std::string text(const std::string& key);

// `text(key)` with its placeholders filled in order: "%@" takes a string, "%lld" an integer;
// "%%" is a percent sign.
using Argument = std::variant<std::string, long long>;
std::string format(const std::string& key, std::initializer_list<Argument> arguments);

}  // namespace quarn::L10n
