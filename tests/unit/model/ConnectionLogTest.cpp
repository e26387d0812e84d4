#include "model/ConnectionLog.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

namespace quarn {
namespace {

class ConnectionLogTest : public ::testing::Test {
protected:
    void SetUp() override { ConnectionLog::setFile(file); }
    void TearDown() override
    {
        ConnectionLog::setFile(std::nullopt);
        ConnectionLog::flush();
    }

    std::string content()
    {
        ConnectionLog::flush();
        std::ifstream in(file, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    testing::TemporaryFolder home;
    const std::filesystem::path file = home.path() / "state/jp.kalveno.quarn/connection.log";
};

TEST_F(ConnectionLogTest, FirstNoteCreatesTheFolderAndTheFileWithOneTimeStampedLine)
{
    ConnectionLog::note("iPhone が接続しました #1");
    std::string text = content();
    EXPECT_TRUE(std::filesystem::is_directory(file.parent_path()));
    EXPECT_TRUE(std::regex_match(text, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d  iPhone が接続しました #1\n)")))
        << text;
}

TEST_F(ConnectionLogTest, EmbeddedLineFeedIsWrittenAsIs)
{
    ConnectionLog::note("one\ntwo");
    std::string text = content();
    EXPECT_TRUE(text.ends_with("  one\ntwo\n")) << text;
}

TEST_F(ConnectionLogTest, FileIsCutToItsLastBytesOnlyWhenOverTheLimit)
{
    std::filesystem::create_directories(file.parent_path());
    struct Case {
        std::size_t existing;
        std::size_t keptBeforeLine;
    };
    for (Case c : {Case{256'000, 256'000}, Case{256'001, 128'000}}) {
        std::string existing(c.existing, 'a');
        existing.back() = 'z';  // the tail must be what survives a cut
        std::ofstream(file, std::ios::binary | std::ios::trunc) << existing;
        ConnectionLog::note("next");
        std::string text = content();
        const std::size_t lineSize = std::string("yyyy-MM-dd HH:mm:ss  next\n").size();
        ASSERT_EQ(text.size(), c.keptBeforeLine + lineSize) << c.existing;
        EXPECT_EQ(text[c.keptBeforeLine - 1], 'z');
        std::filesystem::remove(file);
    }
}

TEST_F(ConnectionLogTest, NotesFromSeveralThreadsEachStayWholeLines)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 50; ++i)
                ConnectionLog::note("thread " + std::to_string(t) + " line " + std::to_string(i));
        });
    }
    for (auto& thread : threads) thread.join();
    std::istringstream lines(content());
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        EXPECT_TRUE(std::regex_match(line, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d  thread \d line \d+)")))
            << line;
        ++count;
    }
    EXPECT_EQ(count, 200);
}

TEST_F(ConnectionLogTest, ListenerSeesEachMessage)
{
    std::vector<std::string> seen;
    ConnectionLog::setListener([&](const std::string& m) { seen.push_back(m); });
    ConnectionLog::note("a");
    ConnectionLog::note("b");
    ConnectionLog::setListener({});
    ConnectionLog::note("c");
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
}

TEST_F(ConnectionLogTest, UnwritableLogIsSwallowed)
{
    // A folder where the file should be: it can be neither opened nor created.
    std::filesystem::create_directories(file);
    ConnectionLog::note("lost");
    ConnectionLog::flush();
    EXPECT_TRUE(std::filesystem::is_directory(file));
    std::filesystem::remove(file);
    ConnectionLog::note("kept");
    EXPECT_TRUE(content().ends_with("  kept\n"));
}

// Before the program names the file (and after it takes it back) no line is written, not in the
// working folder either.
TEST(ConnectionLog, WithoutAFileLinesAreDropped)
{
    testing::TemporaryFolder workingFolder;
    const std::filesystem::path previousFolder = std::filesystem::current_path();
    std::filesystem::current_path(workingFolder.path());
    ConnectionLog::setFile(std::nullopt);
    ConnectionLog::note("dropped");
    ConnectionLog::flush();
    std::filesystem::current_path(previousFolder);
    EXPECT_TRUE(std::filesystem::is_empty(workingFolder.path()));
}

}  // namespace
}  // namespace quarn
