#include "base/ManualQueue.hpp"
#include "support/DongleSimulator.hpp"
#include "support/ProgramUnderTest.hpp"
#include "support/PumpUntil.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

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
// the phone model it reports.
TEST(DongleApp, ProgramFindsTheDongleKeepsItPingedAndStoresTheModel)
{
    testing::TemporaryFolder home;
    testing::TemporaryFolder devices;
    ManualQueue queue;  // only its descriptor watches are used: the dongle answers in real time
    testing::DongleSimulator dongle(queue, devices.path(), "ttyACM0");

    testing::ProgramUnderTest app(QUARN_BINARY, home.path(), devices.path());
    ASSERT_TRUE(app.waitUntilReady()) << app.output();
    ASSERT_TRUE(testing::pumpUntil(queue, [&] { return dongle.pingsAnswered() >= 5; }, 30.0));

    dongle.reportModel(bytesOf("iPhone16,1"));
    auto defaultsFile = home.path() / ".config" / "jp.kalveno.quarn" / "defaults.json";
    EXPECT_TRUE(testing::pumpUntil(queue, [&] { return storedPhoneModel(defaultsFile) == "iPhone16,1"; }, 30.0));

    EXPECT_EQ(app.terminate(), 0) << app.output();
}

}  // namespace
}  // namespace quarn
