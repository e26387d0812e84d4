#include "model/PeerText.hpp"

#include <gtest/gtest.h>

namespace quarn {
namespace {

TEST(PeerText, ReplacesWhatCouldBreakOrRearrangeALogLine)
{
    struct Case {
        std::string in;
        std::string out;
    };
    for (const Case& c : {
             Case{"Aki の iPhone", "Aki の iPhone"},
             Case{"👩‍👩‍👧 iPhone", "👩‍👩‍👧 iPhone"},  // joiners inside an emoji stay
             Case{"a\nb", "a\uFFFDb"},
             Case{"a\r\n2026-12-17 09:00:00  #1 許可した端末として使います",
                  "a\uFFFD\uFFFD2026-12-17 09:00:00  #1 許可した端末として使います"},
             Case{"tab\tdel\x7f" "esc\x1b[2J", "tab\uFFFDdel\uFFFDesc\uFFFD[2J"},
             Case{"next\u0085line\u2028para\u2029", "next\uFFFDline\uFFFDpara\uFFFD"},
             Case{"\u202Egnp.exe", "\uFFFDgnp.exe"},
             Case{std::string("nul\0x", 5), "nul\uFFFDx"},
             Case{"bad\xff\xfe utf-8 \xe3\x81", "bad\uFFFD\uFFFD utf-8 \uFFFD"},
             Case{"", ""},
         }) {
        EXPECT_EQ(PeerText::forLog(c.in), c.out) << c.in;
    }
}

TEST(PeerText, CutsLongTextAtTheCharacterLimit)
{
    EXPECT_EQ(PeerText::forLog(std::string(64, 'x')), std::string(64, 'x'));
    EXPECT_EQ(PeerText::forLog(std::string(8 * 1024 * 1024, 'x')), std::string(64, 'x') + "…");

    std::string japanese;
    for (int i = 0; i < 100; ++i) japanese += "名";
    std::string kept;
    for (int i = 0; i < 64; ++i) kept += "名";
    EXPECT_EQ(PeerText::forLog(japanese), kept + "…");

    // A lone letter with a flood of combining marks is still cut.
    std::string marks = "a";
    for (int i = 0; i < 100'000; ++i) marks += "\u0301";
    EXPECT_LE(PeerText::forLog(marks).size(), 64u * 2 + 3);
    EXPECT_EQ(PeerText::forLog("abcdefghij", 8), "abcdefgh…");
}

}  // namespace
}  // namespace quarn
