#include "platform/linux/LinuxHostFacts.hpp"

#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

namespace quarn {
namespace {

void write(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(LinuxHostFacts, ModelNameStopsAtTheFirstZeroByteAndRepairsUtf8)
{
    testing::TemporaryFolder folder;
    const auto product = folder.path() / "product_name";
    linux_desktop::LinuxHostFacts facts(folder.path() / "machine-info", product);

    write(product, std::string("MacBook Air\0junk", 16));
    EXPECT_EQ(facts.modelName(), "MacBook Air");
    write(product, "Mac mini (2023)\n");
    EXPECT_EQ(facts.modelName(), "Mac mini (2023)");
    write(product, "Mac\xff");
    EXPECT_EQ(facts.modelName(), "Mac\xEF\xBF\xBD");
    std::filesystem::remove(product);
    EXPECT_EQ(facts.modelName(), "");
}

TEST(LinuxHostFacts, ComputerNameIsThePrettyNameElseTheHostName)
{
    testing::TemporaryFolder folder;
    const auto machineInfo = folder.path() / "machine-info";
    linux_desktop::LinuxHostFacts facts(machineInfo, folder.path() / "product_name");

    write(machineInfo, "CHASSIS=laptop\nPRETTY_HOSTNAME=\"Aki's Work Mac\"\n");
    EXPECT_EQ(facts.computerName(), "Aki's Work Mac");

    write(machineInfo, "PRETTY_HOSTNAME=\n");
    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    EXPECT_EQ(facts.computerName(), std::string(host));
}

}  // namespace
}  // namespace quarn
