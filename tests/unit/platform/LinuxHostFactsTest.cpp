/*
 * Feeds LinuxHostFacts small files written into a temporary folder and checks the names it derives
 * from them. One object stays in use while its files are rewritten or removed, so the expectations
 * also require each call to see the files as they are now, not as they were at construction.
 */
#include "platform/linux/LinuxHostFacts.hpp"

#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

namespace quarn {
namespace {

// Replaces the whole file. The temporary stream closes at the end of the statement, so the bytes
// are there for the next read.
void write(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(LinuxHostFacts, ModelNameStopsAtTheFirstZeroByteAndRepairsUtf8)
{
    testing::TemporaryFolder folder;
    const auto product = folder.path() / "product_name";
    linux_desktop::LinuxHostFacts facts(folder.path() / "machine-info", product);

    // The length is given because a plain literal would end at the zero byte: 11 + 1 + 4 = 16.
    write(product, std::string("MacBook Air\0junk", 16));
    EXPECT_EQ(facts.modelName(), "MacBook Air");
    write(product, "Mac mini (2023)\n");
    EXPECT_EQ(facts.modelName(), "Mac mini (2023)");
    // The byte 0xFF never occurs in UTF-8, so U+FFFD takes its place.
    write(product, "Mac\xff");
    EXPECT_EQ(facts.modelName(), "Mac\xEF\xBF\xBD");
    std::filesystem::remove(product);
    EXPECT_EQ(facts.modelName(), "");
}

TEST(LinuxHostFacts, ComputerNameIsThePrettyNameElseTheHostNameElseTheModelElseTheSystem)
{
    testing::TemporaryFolder folder;
    const auto machineInfo = folder.path() / "machine-info";
    const auto product = folder.path() / "product_name";
    const auto hostName = folder.path() / "hostname";
    linux_desktop::LinuxHostFacts facts(machineInfo, product, hostName);

    write(machineInfo, "CHASSIS=laptop\nPRETTY_HOSTNAME=\"Aki's Work Mac\"\n");
    write(hostName, "aki-laptop\n");
    write(product, "ThinkPad X1\n");
    EXPECT_EQ(facts.computerName(), "Aki's Work Mac");

    // A key with an empty value counts as no name.
    write(machineInfo, "PRETTY_HOSTNAME=\n");
    EXPECT_EQ(facts.computerName(), "aki-laptop");
    EXPECT_EQ(facts.hostName(), "aki-laptop");

    // No host name: never the name of another make of computer.
    write(hostName, "\n");
    EXPECT_EQ(facts.hostName(), std::nullopt);
    EXPECT_EQ(facts.computerName(), "ThinkPad X1");
    std::filesystem::remove(product);
    EXPECT_EQ(facts.computerName(), "Linux");
    EXPECT_EQ(linux_desktop::LinuxHostFacts::systemName(), "Linux");

    // By default the kernel's host name.
    char host[256] = {};
    // One byte is held back so that the zeroed array stays terminated.
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    EXPECT_EQ(linux_desktop::LinuxHostFacts(machineInfo, product).computerName(), std::string(host));
}

}  // namespace
}  // namespace quarn
