/*
 * Runs a message bus and an Avahi daemon for one test process at a time. The constructor waits for
 * a machine-wide file lock, which the destructor releases only after stopping the daemons. start()
 * writes both configurations into the folder, launches the bus and then the Avahi daemon that
 * connects to it, and keeps the process ids for stop(). Ask unavailableReason() before start(),
 * since afterwards it would find this object's own daemon running.
 */
#include "support/AvahiDaemons.hpp"

#include "support/PumpUntil.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace quarn::testing {

namespace {

constexpr const char* kAvahiPidFile = "/run/avahi-daemon/pid";
constexpr const char* kLockFile = "/tmp/quarn-avahi-tests.lock";
// How long a daemon gets to come up or go away.
constexpr double kDaemonLimitSeconds = 10;

// Gives the standard output of a shell command once it closes, or an empty string when the command
// cannot be launched. The exit status is dropped, so callers judge by the text or by a process id.
std::string run(const std::string& command)
{
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

// A missing file or one without a number gives -1, which alive() rejects.
int readPid(const std::filesystem::path& file)
{
    std::ifstream in(file);
    int pid = -1;
    in >> pid;
    return in ? pid : -1;
}

bool alive(int pid)
{
    // Signal 0 only tests that the process exists. Zero and negative ids address groups of
    // processes, so they are ruled out first.
    return pid > 0 && ::kill(pid, 0) == 0;
}

bool executable(const char* path)
{
    return ::access(path, X_OK) == 0;
}

}  // namespace

AvahiDaemons::AvahiDaemons(std::filesystem::path folder) : folder_(std::move(folder))
{
    lockFd_ = ::open(kLockFile, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // Blocks until another holder lets go. O_CLOEXEC matters here: a daemon that inherited the
    // descriptor would keep the lock after this object closed its own.
    if (lockFd_ >= 0) ::flock(lockFd_, LOCK_EX);
}

AvahiDaemons::~AvahiDaemons()
{
    stop();
    if (lockFd_ >= 0) ::close(lockFd_);
}

std::optional<std::string> AvahiDaemons::unavailableReason() const
{
    for (const char* program : {"/usr/bin/dbus-daemon", "/usr/sbin/avahi-daemon", "/usr/bin/avahi-browse"}) {
        if (!executable(program)) return std::string(program) + " is not installed";
    }
    if (::geteuid() != 0) return std::string("the Avahi daemon needs root for its runtime folder");
    if (alive(readPid(kAvahiPidFile))) return std::string("an Avahi daemon is already running");
    return std::nullopt;
}

std::string AvahiDaemons::busAddress() const
{
    return "unix:path=" + (folder_ / "bus").string();
}

bool AvahiDaemons::start()
{
    {
        // The enclosing block closes both streams, so the files are complete on disk before a
        // daemon reads them.
        std::ofstream bus(folder_ / "bus.conf");
        bus << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig>\n  <type>system</type>\n  <listen>"
            << busAddress()
            << "</listen>\n  <auth>EXTERNAL</auth>\n"
               "  <policy context=\"default\">\n    <allow user=\"*\"/>\n    <allow own=\"*\"/>\n"
               "    <allow send_destination=\"*\"/>\n    <allow receive_sender=\"*\"/>\n  </policy>\n"
               "</busconfig>\n";
        std::ofstream avahi(folder_ / "avahi.conf");
        avahi << "[server]\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=lo\nenable-dbus=yes\n"
                 "[publish]\npublish-hinfo=no\npublish-workstation=no\n";
    }
    busPid_ = std::atoi(
        run("dbus-daemon --config-file='" + (folder_ / "bus.conf").string() + "' --fork --print-pid 2>&1").c_str());
    // atoi gives 0 for empty output or an error message, so only a printed process id passes.
    if (busPid_ <= 0) {
        error_ = "the message bus did not start";
        return false;
    }
    std::string avahiOutput =
        run("DBUS_SYSTEM_BUS_ADDRESS='" + busAddress() + "' avahi-daemon --daemonize --no-drop-root --no-chroot -f '" +
            (folder_ / "avahi.conf").string() + "' 2>&1");
    // Each try stores what it read in avahiPid_, so success leaves there the id that stop()
    // signals.
    if (!pollUntil([this] { return alive(avahiPid_ = readPid(kAvahiPidFile)); }, kDaemonLimitSeconds)) {
        error_ = "the Avahi daemon did not start: " + avahiOutput;
        return false;
    }
    return true;
}

// The Avahi daemon goes first, while its bus still runs. Resetting each id makes a repeated call
// do nothing.
void AvahiDaemons::stop()
{
    if (avahiPid_ > 0) {
        ::kill(avahiPid_, SIGTERM);
        // The daemon removes its pid file as it leaves; the next test may start another.
        pollUntil([] { return !std::filesystem::exists(kAvahiPidFile); }, kDaemonLimitSeconds);
        avahiPid_ = -1;
    }
    if (busPid_ > 0) {
        ::kill(busPid_, SIGTERM);
        busPid_ = -1;
    }
}

std::string AvahiDaemons::browse(const std::string& type) const
{
    return run("DBUS_SYSTEM_BUS_ADDRESS='" + busAddress() + "' timeout 10 avahi-browse -r -t -p '" + type +
               "' 2>/dev/null");
}

}  // namespace quarn::testing
