#include "platform/linux/SyslogSystemLog.hpp"

#include <sys/stat.h>
#include <syslog.h>

#include <cstdio>

namespace quarn::linux_desktop {

namespace {

// openlog keeps the pointer, so the identity must live for the process.
constexpr const char* kIdentity = "quarn";

}  // namespace

SyslogSystemLog::SyslogSystemLog(std::filesystem::path socketPath) : socketPath_(std::move(socketPath))
{}

void SyslogSystemLog::error(const std::string& line)
{
    struct stat info {};
    if (::stat(socketPath_.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) {
        std::fprintf(stderr, "%s: %s\n", kIdentity, line.c_str());
        return;
    }
    std::call_once(opened_, [] { ::openlog(kIdentity, LOG_PID, LOG_USER); });
    ::syslog(LOG_ERR, "%s", line.c_str());
}

}  // namespace quarn::linux_desktop
