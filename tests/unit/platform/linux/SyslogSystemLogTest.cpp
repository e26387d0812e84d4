/*
 * Checks the fallback to standard error when the log socket does not exist; the percent signs in
 * the message must come out literally, not as a format.
 */
#include "platform/linux/SyslogSystemLog.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

namespace quarn::linux_desktop {
namespace {

TEST(SyslogSystemLog, WithoutALogDaemonTheLineGoesToStandardErrorAsIs)
{
    testing::TemporaryFolder folder;
    SyslogSystemLog log(folder.path() / "no-log-socket");
    ::testing::internal::CaptureStderr();
    log.error("ログイン項目の変更に失敗: 100% %s");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "quarn: ログイン項目の変更に失敗: 100% %s\n");
}

}  // namespace
}  // namespace quarn::linux_desktop
