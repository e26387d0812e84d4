#pragma once

#include "platform/SystemLog.hpp"

#include <filesystem>
#include <mutex>

namespace quarn::linux_desktop {

// The system log through syslog(3), at error priority. Where no log daemon listens on
// `socketPath` the line goes to standard error instead.
class SyslogSystemLog final : public SystemLog {
public:
    explicit SyslogSystemLog(std::filesystem::path socketPath = "/dev/log");

    void error(const std::string& line) override;

private:
    std::filesystem::path socketPath_;
    std::once_flag opened_;
};

}  // namespace quarn::linux_desktop
