#include "base/ManualQueue.hpp"
#include "dongle/Frame.hpp"
#include "support/DongleSimulator.hpp"
#include "support/ProgramUnderTest.hpp"
#include "support/PumpUntil.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <signal.h>

#include <filesystem>
#include <fstream>

namespace quarn {
namespace {

std::string storedPhoneModel(const std::filesystem::path& defaultsFile)
{
    std::ifstream in(defaultsFile);
    auto json = nlohmann::json::parse(in, nullptr, false);
    if (json.is_discarded() || !json.contains("phoneModel")) return "";
    return json["phoneModel"].value("value", "");
}

// The program finds a dongle in the folder named by QUARN_SERIAL_DIR, keeps it pinged and stores
// the phone model it reports, the last one too when the program is asked to end right after it.
TEST(DongleApp, ProgramFindsTheDongleKeepsItPingedAndStoresTheModelUntilItEnds)
{
    testing::TemporaryFolder home;
    testing::TemporaryFolder devices;
    ManualQueue queue;  // only its descriptor watches are used: the dongle answers in real time
    testing::DongleSimulator dongle(queue, devices.path(), "ttyACM0");

    testing::ProgramUnderTest app(QUARN_BINARY, home.path(), devices.path());
    ASSERT_TRUE(app.waitUntilReady()) << app.output();
    ASSERT_TRUE(testing::pumpUntil(
        queue, [&] { return dongle.pingsAnswered() >= 5; }, 30.0));

    // A burst of reports: the last one is stored within about a second.
    for (int i = 0; i < 100; ++i) dongle.reportModel(bytesOf("iPhone15," + std::to_string(i)));
    dongle.reportModel(bytesOf("iPhone16,1"));
    auto defaultsFile = home.path() / ".config" / "jp.kalveno.quarn" / "defaults.json";
    EXPECT_TRUE(testing::pumpUntil(
        queue, [&] { return storedPhoneModel(defaultsFile) == "iPhone16,1"; }, 30.0));

    // One more report that the program has surely taken before the signal to end comes: sent while
    // the program is stopped and the dongle answers no ping, so that once that many bytes wait
    // unread it is among them (no pong that may still be on its way is as long), and taken once
    // nothing waits any more.
    std::string last = "iPhone17,1 ";
    last.resize(FrameParser::kMaxReceivePayload, '*');
    const std::size_t reportSize = Frame::make(Msg::phoneModel, bytesOf(last)).size();
    dongle.setSilent(true);
    app.signal(SIGSTOP);
    dongle.reportModel(bytesOf(last));
    ASSERT_TRUE(testing::pumpUntil(
        queue, [&] { return dongle.unreadByComputer() >= reportSize; }, 30.0));
    app.signal(SIGCONT);
    dongle.setSilent(false);
    ASSERT_TRUE(testing::pumpUntil(
        queue, [&] { return dongle.unreadByComputer() == 0; }, 30.0));

    EXPECT_EQ(app.terminate(), 0) << app.output();
    EXPECT_EQ(storedPhoneModel(defaultsFile), last);
}

}  // namespace
}  // namespace quarn
