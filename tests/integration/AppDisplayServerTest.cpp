// The application's display server from outside: the phone simulator connecting to it, and its
// advertisement seen by a browser, as a user would run them.
#include "support/AvahiDaemons.hpp"
#include "support/ChildProcess.hpp"
#include "support/ProgramUnderTest.hpp"
#include "support/PumpUntil.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

namespace quarn {
namespace {

using testing::ChildProcess;

const std::string kPhoneSim = (std::filesystem::path(QUARN_BINARY).parent_path() / "tools" / "phone-sim").string();
// How long the programs and daemons get for anything in these tests.
constexpr double kLimitSeconds = 30.0;

// Polls `found` until it holds or the limit passes.
bool eventually(const std::function<bool()>& found)
{
    return testing::pollUntil(found, kLimitSeconds);
}

class App {
public:
    explicit App(const testing::ProgramUnderTest::Environment& extraEnvironment = {})
    {
        // Its own home, runtime folder (so that runs in parallel do not take each other for the
        // running program) and an empty serial folder.
        process.emplace(QUARN_BINARY, home.path(), home.path() / "devices", extraEnvironment);
    }

    std::string connectionLog() const
    {
        std::ifstream in(home.path() / ".local/state/jp.kalveno.quarn/connection.log");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // The port from the listener's ready line (47821 unless another program holds it).
    std::optional<int> port() const
    {
        static const std::regex ready("待ち受けを始めました（番号 ([0-9]+)）");
        std::smatch match;
        std::string log = connectionLog();
        if (!std::regex_search(log, match, ready)) return std::nullopt;
        return std::stoi(match[1]);
    }

    testing::TemporaryFolder home;
    std::optional<testing::ProgramUnderTest> process;
};

TEST(PhoneSim, CompletesTheHandshakeAndAnUnpairedPhoneIsRefusedWhileTheModeIsOff)
{
    App app;
    ASSERT_TRUE(app.process->waitUntilReady(kLimitSeconds)) << app.process->output();
    ASSERT_TRUE(eventually([&] { return app.port().has_value(); })) << app.connectionLog();

    ChildProcess phone(kPhoneSim, {"--port", std::to_string(*app.port()), "--width", "1000", "--name", "sim"}, {});
    ASSERT_TRUE(phone.waitForLine("phone-sim: verification code ", kLimitSeconds)) << phone.output();
    EXPECT_TRUE(std::regex_search(phone.output(), std::regex("verification code [0-9]{3} [0-9]{3}\n")));
    EXPECT_TRUE(eventually([&] { return app.connectionLog().find("名乗りました：sim（") != std::string::npos; }))
        << app.connectionLog();
    EXPECT_TRUE(phone.waitForLine("phone-sim: received denied", kLimitSeconds)) << phone.output();
    EXPECT_EQ(phone.output().find("welcome"), std::string::npos);
    EXPECT_EQ(phone.waitForExit(kLimitSeconds), 1) << phone.output();
    EXPECT_NE(phone.output().find("phone-sim: connection ended"), std::string::npos) << phone.output();
}

TEST(PhoneSim, AKeptKeyMakesItTheSamePhoneAtEveryRun)
{
    App app;
    ASSERT_TRUE(app.process->waitUntilReady(kLimitSeconds)) << app.process->output();
    ASSERT_TRUE(eventually([&] { return app.port().has_value(); })) << app.connectionLog();
    testing::TemporaryFolder folder;
    const auto key = folder.path() / "phone.key";
    // Twice with the kept key, then once without: the Mac sees whose key each one holds.
    const std::vector<std::vector<std::string>> runs = {{"--identity", key.string()}, {"--identity", key.string()}, {}};
    for (std::vector<std::string> arguments : runs) {
        arguments.insert(arguments.end(), {"--port", std::to_string(*app.port())});
        ChildProcess phone(kPhoneSim, arguments, {});
        EXPECT_TRUE(phone.waitForLine("phone-sim: received denied", kLimitSeconds)) << phone.output();
    }
    EXPECT_EQ(std::filesystem::file_size(key), 32u);
    EXPECT_EQ(std::filesystem::status(key).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    static const std::regex checked("鍵を確かめました（([0-9a-f]+)…）");
    std::vector<std::string> keys;
    const std::string log = app.connectionLog();
    for (std::sregex_iterator it(log.begin(), log.end(), checked), end; it != end; ++it) keys.push_back((*it)[1]);
    ASSERT_EQ(keys.size(), 3u) << log;
    EXPECT_EQ(keys[0], keys[1]);
    EXPECT_NE(keys[0], keys[2]);
}

TEST(PhoneSim, ExitsWithAFailureWhenNoMacAnswers)
{
    App app;
    ASSERT_TRUE(app.process->waitUntilReady(kLimitSeconds));
    ASSERT_TRUE(eventually([&] { return app.port().has_value(); }));
    ASSERT_EQ(app.process->terminate(kLimitSeconds), 0);

    ChildProcess phone(kPhoneSim, {"--port", std::to_string(*app.port())}, {});
    EXPECT_EQ(phone.waitForExit(kLimitSeconds), 1) << phone.output();
}

TEST(Bonjour, TheApplicationIsAdvertisedOnceTheDaemonAppears)
{
    testing::TemporaryFolder folder;
    testing::AvahiDaemons daemons(folder.path());
    if (auto reason = daemons.unavailableReason()) GTEST_SKIP() << *reason;

    // The application starts before the bus and the daemon exist.
    App app({{"DBUS_SYSTEM_BUS_ADDRESS", daemons.busAddress()}});
    ASSERT_TRUE(app.process->waitUntilReady(kLimitSeconds)) << app.process->output();
    ASSERT_TRUE(eventually([&] { return app.port().has_value(); }));
    ASSERT_TRUE(daemons.start()) << daemons.error();

    const std::string port = ";" + std::to_string(*app.port()) + ";";
    std::string browsed;
    ASSERT_TRUE(eventually([&] {
        browsed = daemons.browse("_quarndisplay._tcp");
        return browsed.find(port) != std::string::npos;
    })) << browsed;
    std::smatch txt;
    ASSERT_TRUE(std::regex_search(browsed, txt,
                                  std::regex("=;lo;IPv4;[^\n]*;_quarndisplay\\._tcp;local;[^\n]*" + port + "([^\n]*)")))
        << browsed;
    const std::string record = txt[1];
    EXPECT_TRUE(std::regex_search(record, std::regex("\"id=[0-9a-f]{16}\""))) << record;
    EXPECT_TRUE(std::regex_search(record, std::regex("\"k=(laptop|imac|mini|studio|pro|desktop)\""))) << record;
    EXPECT_EQ(record.find("call="), std::string::npos) << record;
}

}  // namespace
}  // namespace quarn
