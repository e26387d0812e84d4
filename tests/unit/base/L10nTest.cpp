/*
 * Checks how the user's language is chosen from the environment and how texts are looked up and
 * filled in. The tests set the locale variables of their own process and then ask L10n, which
 * reads them afresh, so one test can switch languages halfway. The last test compares the two
 * built-in tables with each other.
 */
#include "base/L10n.hpp"
#include "base/L10nTables.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <string>
#include <vector>

namespace quarn {
namespace {

class L10nTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The environment belongs to the whole process, so what one test sets would reach the
        // next. LANGUAGE is cleared here too because setLanguage leaves it alone, and a leftover
        // value would come before the locale.
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"}) ::unsetenv(name);
    }
    static void setLanguage(const char* lcAll, const char* lcMessages, const char* lang)
    {
        // A null pointer unsets the variable, while an empty string sets it to an empty value; the
        // cases need both.
        const char* values[] = {lcAll, lcMessages, lang};
        const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
        for (int i = 0; i < 3; ++i) {
            if (values[i]) ::setenv(names[i], values[i], 1);
            else ::unsetenv(names[i]);
        }
    }
};

TEST_F(L10nTest, LanguageComesFromTheFirstSetVariable)
{
    struct Case {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        L10n::Language expected;
    };
    // In the second row LC_ALL wins over a Japanese LANG, and in the third LC_MESSAGES does the
    // reverse. German has no table and ends in English, as does an environment with nothing set.
    const Case cases[] = {
        {nullptr, nullptr, "ja_JP.UTF-8", L10n::Language::japanese},
        {"en_US.UTF-8", nullptr, "ja_JP.UTF-8", L10n::Language::english},
        {nullptr, "ja_JP.UTF-8", "en_GB.UTF-8", L10n::Language::japanese},
        {"", "", "de_DE.UTF-8", L10n::Language::english},
        {nullptr, nullptr, nullptr, L10n::Language::english},
    };
    for (const Case& c : cases) {
        setLanguage(c.lcAll, c.lcMessages, c.lang);
        EXPECT_EQ(L10n::userLanguage(), c.expected) << (c.lang ? c.lang : "-");
    }
}

// LANGUAGE is a list of preferences, first the one the program has; a C locale ignores it.
TEST_F(L10nTest, LanguageListComesBeforeTheLocaleUnlessTheLocaleIsC)
{
    struct Case {
        const char* language;
        const char* lang;
        L10n::Language expected;
    };
    // In "de:ja_JP:en" German is passed over and ja_JP matches Japanese despite its region.
    // "de:fr" offers nothing the program has, so LANG decides. An unset LANG acts like the C
    // locale: the list is ignored and the result is English.
    const Case cases[] = {
        {"ja", "en_US.UTF-8", L10n::Language::japanese},      {"de:ja_JP:en", "en_US.UTF-8", L10n::Language::japanese},
        {"en_GB:ja", "ja_JP.UTF-8", L10n::Language::english}, {"de:fr", "ja_JP.UTF-8", L10n::Language::japanese},
        {"", "ja_JP.UTF-8", L10n::Language::japanese},        {"ja", "C", L10n::Language::english},
        {"ja", "C.UTF-8", L10n::Language::english},           {"ja", nullptr, L10n::Language::english},
    };
    for (const Case& c : cases) {
        setLanguage(nullptr, nullptr, c.lang);
        ::setenv("LANGUAGE", c.language, 1);
        EXPECT_EQ(L10n::userLanguage(), c.expected) << c.language << " " << (c.lang ? c.lang : "-");
    }
}

TEST_F(L10nTest, LooksUpTheUsersTableAndFallsBackToTheKey)
{
    setLanguage(nullptr, nullptr, "ja_JP.UTF-8");
    EXPECT_EQ(L10n::format("key.code %lld", {105LL}), "キー 105");
    setLanguage(nullptr, nullptr, "en_US.UTF-8");
    EXPECT_EQ(L10n::format("key.code %lld", {105LL}), "Key 105");
    EXPECT_EQ(L10n::text("no.such.key"), "no.such.key");
}

TEST_F(L10nTest, FillsPlaceholdersInOrder)
{
    // A missing key shows the key itself, so the key can serve as the pattern here.
    EXPECT_EQ(L10n::format("%@ has %lld%% of %@", {std::string("phone"), 42LL, std::string("battery")}),
              "phone has 42% of battery");
    // A placeholder with no argument left becomes empty text; it neither stays visible nor fails.
    EXPECT_EQ(L10n::format("no.such.version %@", {}), "no.such.version ");
}

TEST_F(L10nTest, BothLanguagesHaveEveryKey)
{
    auto keys = [](std::string_view json) {
        std::vector<std::string> result;
        const nlohmann::json table = nlohmann::json::parse(json);
        for (const auto& [key, value] : table.items()) {
            // Blank and non-string values are left out, so an entry without a translation shows up
            // as a missing key in the comparison.
            if (value.is_string() && !value.get<std::string>().empty()) result.push_back(key);
        }
        return result;
    };
    // nlohmann::json keeps object keys sorted, so the order of entries in the tables does not
    // matter here.
    EXPECT_EQ(keys(L10nTables::english()), keys(L10nTables::japanese()));
}

}  // namespace
}  // namespace quarn
