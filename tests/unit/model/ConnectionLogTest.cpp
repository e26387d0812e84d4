/*
 * Checks what ConnectionLog writes to disk and tells its callbacks. All tests but the last share a
 * fixture that names a log file in a folder not yet made; they note messages and mostly read the
 * file back through content(). Notes are queued, so a flush or the end of the log has to come
 * before a test looks at the file or at reported failures. Some tests first put known bytes, or
 * something that is no regular file, at the log's path.
 */
#include "model/ConnectionLog.hpp"
#include "base/UniqueFd.hpp"
#include "support/PrivateMounts.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <thread>

namespace quarn {
namespace {

class ConnectionLogTest : public ::testing::Test {
protected:
    void SetUp() override { log.setFile(file); }

    // Flushes first because noted lines wait in a queue and the file could still lack them. A file
    // that cannot be opened gives an empty string.
    std::string content()
    {
        log.flush();
        std::ifstream in(file, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    // The order of these members matters: file is built from home, and log is destroyed first, so
    // its last lines are written while the folder still exists.
    testing::TemporaryFolder home;
    const std::filesystem::path file = home.path() / "state/jp.kalveno.quarn/connection.log";
    ConnectionLog log;
};

TEST_F(ConnectionLogTest, FirstNoteCreatesTheFolderAndTheFileWithOneTimeStampedLine)
{
    log.note("iPhone が接続しました #1");
    std::string text = content();
    EXPECT_TRUE(std::filesystem::is_directory(file.parent_path()));
    EXPECT_TRUE(std::regex_match(text, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d  iPhone が接続しました #1\n)")))
        << text;
}

// Each log has its own file, listener and queue; one that goes writes what was noted to it first.
TEST_F(ConnectionLogTest, AnotherLogKeepsToItsOwnFileAndWritesItsLinesBeforeItGoes)
{
    const std::filesystem::path otherFile = home.path() / "other.log";
    std::vector<std::string> heard;
    log.setListener([&heard](const std::string& message) { heard.push_back(message); });
    {
        // This log is never flushed, so its line must be in the file by the time the scope ends.
        // The fixture's log gets its note meanwhile, so a shared queue would mix the two.
        ConnectionLog other;
        other.setFile(otherFile);
        other.note("other");
        log.note("mine");
    }
    std::ifstream in(otherFile, std::ios::binary);
    const std::string otherText((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(otherText.ends_with("  other\n")) << otherText;
    EXPECT_TRUE(content().ends_with("  mine\n"));
    EXPECT_EQ(content().find("other"), std::string::npos);
    EXPECT_EQ(heard, std::vector<std::string>{"mine"});
}

TEST_F(ConnectionLogTest, EmbeddedLineFeedIsWrittenAsIs)
{
    // One note can thus fill two lines of the file, the second without a time stamp.
    log.note("one\ntwo");
    std::string text = content();
    EXPECT_TRUE(text.ends_with("  one\ntwo\n")) << text;
}

// Whole time-stamped lines of `size` bytes in all (at least 100), of many lengths and with
// three-byte characters.
std::string wholeLines(std::size_t size)
{
    // Stopping 100 bytes early leaves room for the closing line, which needs 27 bytes for its
    // start and one for the line feed. At a size of 100 no numbered line fits and the filler is
    // 100 - 27 - 1 = 72 bytes.
    constexpr std::size_t kLastLineAtLeast = 100;
    std::string text;
    for (int n = 0;; ++n) {
        std::string line = "2026-12-17 09:00:00  #" + std::to_string(n) + " 名乗りました：" + std::string(n % 7, 'x') +
                           "電話（A1B2C3D4…、拡張）\n";
        if (text.size() + line.size() + kLastLineAtLeast > size) break;
        text += line;
    }
    const std::string last = "2026-12-17 09:00:00  #last ";
    return text + last + std::string(size - text.size() - last.size() - 1, 'x') + "\n";
}

// `size` bytes of such lines but the first, which is their tail; the last `kept` bytes begin
// inside a three-byte character.
std::string cutInsideACharacter(std::size_t size, std::size_t kept)
{
    // Each step looks one byte further into the lines while the result keeps exactly `size` bytes.
    for (std::size_t more = 1;; ++more) {
        std::string text = wholeLines(size + more).substr(more);
        // UTF-8 continuation bytes have the form 10xxxxxx: 名 is E5 90 8D, and 0x90 & 0xC0 is 0x80.
        if ((static_cast<unsigned char>(text[size - kept]) & 0xC0) == 0x80) return text;
    }
}

TEST_F(ConnectionLogTest, FileIsCutToItsLastWholeLinesOnlyWhenOverTheLimit)
{
    std::filesystem::create_directories(file.parent_path());
    constexpr std::size_t kKept = 128'000;
    struct Case {
        const char* what;
        std::string existing;
        bool cut;
    };
    // The size is judged before the new line is added: 256,000 bytes stay whole and grow by that
    // line, while 256,001 are cut. The second case is 128,001 + 128,000 bytes, so its tail begins
    // exactly at a line and must be kept in full.
    for (const Case& c : {
             Case{"at the limit", wholeLines(256'000), false},
             Case{"over it, a line beginning exactly the last 128,000 bytes",
                  wholeLines(256'001 - kKept) + wholeLines(kKept), true},
             Case{"over it, the last 128,000 bytes beginning inside a character", cutInsideACharacter(256'001, kKept),
                  true},
             Case{"far over it", cutInsideACharacter(1'000'000, kKept), true},
         }) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.existing;
        log.note("next");
        const std::string text = content();
        // The search starts before the final line feed, so it finds the one that ends the line
        // before the new one.
        const std::string line = text.substr(text.rfind('\n', text.size() - 2) + 1);
        ASSERT_TRUE(line.ends_with("  next\n")) << c.what;
        const std::string kept = text.substr(0, text.size() - line.size());
        if (!c.cut) {
            EXPECT_EQ(kept, c.existing) << c.what;
            continue;
        }
        // The longest tail within the bound that begins a line.
        const std::size_t begin = c.existing.find('\n', c.existing.size() - kKept - 1) + 1;
        // The search for begin starts one byte before the tail, so that a line feed just ahead of
        // it counts. In the second case that is index 256,001 - 128,000 - 1 = 128,000, which makes
        // begin 128,001.
        EXPECT_EQ(kept, c.existing.substr(begin)) << c.what;
        EXPECT_TRUE(kept.starts_with("2026-12-17 09:00:00  #")) << c.what;
        EXPECT_GT(kept.size(), kKept - 150) << c.what;
    }
}

TEST_F(ConnectionLogTest, NotesFromSeveralThreadsEachStayWholeLines)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < 50; ++i) log.note("thread " + std::to_string(t) + " line " + std::to_string(i));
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
    // Four threads note 50 lines each. Their order among each other is left open.
    EXPECT_EQ(count, 200);
}

TEST_F(ConnectionLogTest, ListenerSeesEachMessage)
{
    std::vector<std::string> seen;
    log.setListener([&](const std::string& m) { seen.push_back(m); });
    log.note("a");
    log.note("b");
    // The log outlives `seen`, which the listener holds by reference, so the listener is taken
    // away before the test ends.
    log.setListener({});
    log.note("c");
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
}

// Whatever stands where the log should be, the log writes nothing through it or into it, never
// waits on it, tells once why its lines are lost, and writes again once a file can be there.
TEST_F(ConnectionLogTest, OnlyARegularFileIsWrittenAndAnythingElseIsToldOnce)
{
    if (!testing::rerunWithPrivateMounts()) return;
    using Kind = ConnectionLog::Failure::Kind;
    std::vector<ConnectionLog::Failure> told;
    log.setFailureHandler([&told](const ConnectionLog::Failure& failure) { told.push_back(failure); });
    const std::filesystem::path folder = file.parent_path();
    std::filesystem::create_directories(folder);
    const std::filesystem::path victim = home.path() / "victim";
    const std::string victimText = "another file of the user's\n";
    // These live outside the loop so that what place() opens stays open through the checks.
    UniqueFd fifoReader;
    UniqueFd socket;
    struct Case {
        const char* what;
        std::function<void()> place;
        Kind kind;
        const char* error;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"a symbolic link", [&] { std::filesystem::create_symlink(victim, file); }, Kind::symbolicLink, ""},
             {"a FIFO nobody reads", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, Kind::notRegularFile, ""},
             {"a FIFO being read",
              [&] {
                  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
                  // With O_NONBLOCK the open returns without a writer. A reader also lets a
                  // writer's open succeed, so the log cannot count on an error to notice the FIFO.
                  fifoReader.reset(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
              },
              Kind::notRegularFile, ""},
             {"a folder", [&] { std::filesystem::create_directory(file); }, Kind::notRegularFile, ""},
             {"a socket",
              [&] {
                  socket.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
                  sockaddr_un address{};
                  address.sun_family = AF_UNIX;
                  std::strncpy(address.sun_path, file.c_str(), sizeof address.sun_path - 1);
                  ASSERT_EQ(::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
              },
              Kind::notRegularFile, ""},
             // Mode 0000 does not stop root: a file on a read-only mount stops everyone.
             {"a file that cannot be written",
              [&] {
                  testing::mountTmpfs(folder, 64 * 1024, false);
                  std::ofstream(file) << victimText;
                  testing::remountReadOnly(folder);
              },
              Kind::cannotOpen, "Read-only file system"},
         }) {
        std::ofstream(victim, std::ios::trunc) << victimText;
        told.clear();
        c.place();
        const std::filesystem::file_type placed = std::filesystem::symlink_status(file).type();
        // Two lines are lost but one failure is expected. The successful write that ends each pass
        // lets the next obstacle be told again.
        log.note("dropped");
        log.note("dropped again");
        log.flush();
        ASSERT_EQ(told.size(), 1u) << c.what;
        EXPECT_EQ(told[0].kind, c.kind) << c.what;
        EXPECT_EQ(told[0].file, file) << c.what;
        EXPECT_EQ(told[0].error, c.error) << c.what;
        EXPECT_EQ(std::filesystem::symlink_status(file).type(), placed) << c.what;
        if (placed == std::filesystem::file_type::regular) {
            EXPECT_EQ(content(), victimText) << c.what;
        }
        std::ifstream victimFile(victim);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(victimFile), {}), victimText) << c.what;
        if (fifoReader) {
            char byte;
            // A read gives 0 with no writer and -1 while one is connected but silent; only a
            // positive count means that something was written.
            EXPECT_LE(::read(fifoReader.get(), &byte, 1), 0) << c.what;
        }

        // The mount must go before the file is removed, since nothing can be deleted on a
        // read-only file system. An open file there would make umount fail with EBUSY.
        if (c.kind == Kind::cannotOpen) {
            ASSERT_EQ(::umount(folder.c_str()), 0) << c.what;
        }
        std::filesystem::remove(file);
        fifoReader.reset();
        socket.reset();
        // The log must recover without a new setFile, and the match on the whole text shows that
        // the dropped lines do not turn up later.
        log.note("kept");
        EXPECT_TRUE(std::regex_match(content(), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d  kept\n)"))) << c.what;
        std::filesystem::remove(file);
        EXPECT_EQ(told.size(), 1u) << c.what;
    }
    log.setFailureHandler({});
}

// Before the program names the file (and after it takes it back) no line is written, not in the
// working folder either.
TEST(ConnectionLog, WithoutAFileLinesAreDropped)
{
    testing::TemporaryFolder workingFolder;
    const std::filesystem::path previousFolder = std::filesystem::current_path();
    // The working folder belongs to the whole process, so it is set back before the temporary
    // folder goes.
    std::filesystem::current_path(workingFolder.path());
    ConnectionLog log;
    log.setFile(std::nullopt);
    log.note("dropped");
    log.flush();
    std::filesystem::current_path(previousFolder);
    EXPECT_TRUE(std::filesystem::is_empty(workingFolder.path()));
}

}  // namespace
}  // namespace quarn
