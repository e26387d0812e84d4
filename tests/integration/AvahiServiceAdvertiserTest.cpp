// The Linux advertiser against a real Avahi daemon on the loopback interface.
#include "platform/linux/AvahiServiceAdvertiser.hpp"

#include "support/AvahiDaemons.hpp"
#include "support/PumpUntil.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

namespace quarn {
namespace {

constexpr const char* kType = "_quarndisplay._tcp";
constexpr double kLimitSeconds = 30;
constexpr auto kPollPause = std::chrono::milliseconds(100);

// Browses until `wanted` holds for the output or the limit passes; returns the last output.
std::string browseUntil(const testing::AvahiDaemons& daemons, const std::function<bool(const std::string&)>& wanted)
{
    std::string out;
    testing::pollUntil(
        [&] {
            out = daemons.browse(kType);
            return wanted(out);
        },
        kLimitSeconds, [] { std::this_thread::sleep_for(kPollPause); });
    return out;
}

bool resolvedWith(const std::string& browsed, const std::string& portAndTxt)
{
    return browsed.find(portAndTxt) != std::string::npos;
}

TEST(AvahiServiceAdvertiser, RegistersReplacesTheTxtRecordAndWithdraws)
{
    testing::TemporaryFolder folder;
    testing::AvahiDaemons daemons(folder.path());
    if (auto reason = daemons.unavailableReason()) GTEST_SKIP() << *reason;
    ASSERT_TRUE(daemons.start()) << daemons.error();
    // Each test runs in a process of its own: the bus address concerns only this one.
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", daemons.busAddress().c_str(), 1);

    linux_desktop::AvahiServiceAdvertiser advertiser;
    advertiser.advertise(kType, 47999, {{"id", "0011223344556677"}, {"k", "mini"}});
    std::string browsed = browseUntil(
        daemons, [](const std::string& out) { return resolvedWith(out, ";47999;\"k=mini\" \"id=0011223344556677\""); });
    EXPECT_TRUE(resolvedWith(browsed, ";47999;\"k=mini\" \"id=0011223344556677\"")) << browsed;

    advertiser.updateTxt({{"id", "0011223344556677"}, {"k", "mini"}, {"call", "abc"}});
    browsed = browseUntil(daemons, [](const std::string& out) { return resolvedWith(out, "\"call=abc\""); });
    EXPECT_TRUE(resolvedWith(browsed, "\"call=abc\"")) << browsed;

    advertiser.withdraw();
    browsed = browseUntil(daemons, [](const std::string& out) { return !resolvedWith(out, ";47999;"); });
    EXPECT_FALSE(resolvedWith(browsed, ";47999;")) << browsed;
}

}  // namespace
}  // namespace quarn
