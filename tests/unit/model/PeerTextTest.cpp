/*
 * Runs untrusted names through PeerText and compares the exact bytes that come back. shown()
 * cleans a string and cuts it to 64 characters, visible() gives the same kind of text or nullopt
 * when nothing in it can be seen, and leading() takes the first characters. The first two are
 * driven by tables whose labels are printed when a case fails. Characters are counted as a reader
 * sees them, so a joined emoji counts as one.
 */
#include "model/PeerText.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quarn {
namespace {

std::string repeated(const std::string& piece, std::size_t times)
{
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

TEST(PeerText, ShowsHostileNamesOnOneLineWithinTheirBounds)
{
    struct Case {
        const char* what;
        // A std::string rather than a char pointer, so that the NUL case can carry its byte past
        // the point where a C string would end.
        std::string in;
        std::string out;
    };
    const std::string family = "👩‍👩‍👧";
    for (const Case& c : {
             // Three bounds show in these cases. A letter keeps its first two combining marks. One
             // character keeps at most 16 code points: the joined men end as 1 + 7 * 2 + 1 = 16. A
             // text keeps 64 characters, and a longer one becomes 63 and the ellipsis, so the
             // result is still 64.
             Case{"plain", "Aki の iPhone", "Aki の iPhone"},
             Case{"emoji sequences stay whole", family + " 🇯🇵 1️⃣ 👋🏽",
                  family + " 🇯🇵 1️⃣ 👋🏽"},
             Case{"two accents on a letter stay", "Vie\u0323\u0302t", "Vie\u0323\u0302t"},
             Case{"line breaks become blanks", "a\nb", "a b"},
             Case{"a forged log line stays on this one", "a\r\n2026-12-17 09:00:00  #1 許可した端末として使います",
                  "a 2026-12-17 09:00:00  #1 許可した端末として使います"},
             Case{"tabs, deletes and escapes",
                  "tab\tdel\x7f"
                  "esc\x1b[2J",
                  "tab delesc[2J"},
             Case{"other line ends", "next\u0085line\u2028para\u2029", "next line para "},
             Case{"bidirectional controls", "\u202Egnp.exe \u2067x\u2069\u200F", "gnp.exe x"},
             Case{"nul", std::string("nul\0x", 5), "nulx"},
             Case{"ill-formed UTF-8", "bad\xff\xfe utf-8 \xe3\x81", "bad\uFFFD\uFFFD utf-8 \uFFFD"},
             Case{"only controls", repeated("\x01", 65'536), ""},
             Case{"a tower of 30,000 accents", "a" + repeated("\u0301", 30'000) + "b", "a\u0301\u0301b"},
             Case{"towers on every letter", repeated("Z\u0334\u0321\u031b\u0335\u0358", 3),
                  repeated("Z\u0334\u0321", 3)},
             Case{"a chain of 10,000 joined emoji", "👨" + repeated("\u200D👨", 10'000),
                  "👨" + repeated("\u200D👨", 7) + "\u200D"},
             Case{"30,000 leading jamo", repeated("\u1100", 30'000) + "!", repeated("\u1100", 16) + "!"},
             Case{"64 characters", std::string(64, 'x'), std::string(64, 'x')},
             Case{"65 characters", std::string(65, 'x'), std::string(63, 'x') + "…"},
             Case{"8 MiB", std::string(8 * 1024 * 1024, 'x'), std::string(63, 'x') + "…"},
             Case{"counted as a person counts", repeated(family, 70), repeated(family, 63) + "…"},
             Case{"wide characters", repeated("名", 100), repeated("名", 63) + "…"},
             Case{"empty", "", ""},
         }) {
        EXPECT_EQ(PeerText::shown(c.in), c.out) << c.what;
    }
}

TEST(PeerText, ANameThatShowsNothingVisibleIsNone)
{
    struct Case {
        const char* what;
        std::string in;
        // nullopt means there is no name to show, which an empty string would not tell apart from
        // a name.
        std::optional<std::string> out;
    };
    // A kept name is not trimmed: its outer blanks and joiners stay. With 20 joiners on each side
    // of the dot, the leading run is capped at 16, and the dot takes 15 more to make its own 16.
    for (const Case& c : {
             Case{"a name", "Aki の iPhone", "Aki の iPhone"},
             Case{"a name between blanks and joiners", "\u200D Aki\u00A0", "\u200D Aki\u00A0"},
             Case{"one visible character among joiners", repeated("\u200D", 20) + "." + repeated("\u200D", 20),
                  repeated("\u200D", 16) + "." + repeated("\u200D", 15)},
             Case{"a lone accent", "\u0301", "\u0301"},
             Case{"an emoji", "👋", "👋"},
             Case{"empty", "", std::nullopt},
             Case{"only bidirectional controls", "\u202E\u2067\u2069\u200F\u061C", std::nullopt},
             Case{"only control characters", "\x01\t\n\x1b\r\x7f", std::nullopt},
             Case{"21,700 zero-width joiners", repeated("\u200D", 21'700), std::nullopt},
             Case{"blanks of every kind", " \u00A0\u3000\u2003\u200B\u2060\uFEFF\u00AD", std::nullopt},
             Case{"fillers and blank patterns", "\u3164\uFFA0\u115F\u2800\uFE0F\u034F", std::nullopt},
             Case{"100 blanks: the mark of the cut is not the name's", std::string(100, ' '), std::nullopt},
         }) {
        EXPECT_EQ(PeerText::visible(c.in), c.out) << c.what;
    }
}

TEST(PeerText, TheLeadingCharactersAreCountedAsAPersonCountsThem)
{
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
    EXPECT_EQ(PeerText::leading("A1B2C3D4-E5F6-0000", 8), "A1B2C3D4");
    // Eight characters here are 8 * 5 = 40 code points, so a cut by bytes or code points would
    // split a family.
    EXPECT_EQ(PeerText::leading(repeated(family, 10), 8), repeated(family, 8));
    EXPECT_EQ(PeerText::leading(repeated("名", 10), 8), repeated("名", 8));
    // A text shorter than the count comes back whole, with no padding.
    EXPECT_EQ(PeerText::leading("short", 8), "short");
}

}  // namespace
}  // namespace quarn
