/*
 * Turns events of the running program into localised lines for the terminal. A report picks a text
 * key and a weight, `say` formats the text if the verbosity allows it, and `line` adds the prefix
 * and line feed and hands the result to the writer in one piece. The dongle, USB service and
 * discovery reports also remember what was told last, to tell a change from a first finding. Lines
 * can come from several threads, so a custom writer must cope with that.
 */
#include "app/TerminalReport.hpp"

#include "model/PeerText.hpp"
#include "transport/DisplayServer.hpp"

#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace quarn {

namespace {

constexpr const char* kPrefix = "quarn: ";

// Once nobody reads standard error any more, the lines stop: they are best effort.
std::atomic<bool> standardErrorClosed = false;

// The phone's own name, fit for a terminal: a name may hold escape sequences.
std::string phoneName(const std::string& name)
{
    return PeerText::shown(name);
}

// A missing X display outranks the reason given: even badSize is then told as noX. The return
// after the switch serves a value that matches no case.
std::string displayFailureKey(VirtualDisplayHost::Failure why, bool hasXDisplay)
{
    if (!hasXDisplay) return "terminal.display.failed.noX";
    switch (why) {
    case VirtualDisplayHost::Failure::badSize: return "terminal.display.failed.size";
    case VirtualDisplayHost::Failure::noWindowServer: return "terminal.display.failed.noX";
    case VirtualDisplayHost::Failure::noRoom: return "terminal.display.failed.noRoom";
    case VirtualDisplayHost::Failure::modesRefused: return "terminal.display.failed.modes";
    }
    return "terminal.display.failed.noRoom";
}

}  // namespace

TerminalReport::TerminalReport(Verbosity verbosity, Writer writer) : verbosity_(verbosity), writer_(std::move(writer))
{}

void TerminalReport::toStandardError(const std::string& line)
{
    if (standardErrorClosed) return;
    // One write, so that lines from several threads never mix.
    ssize_t written = 0;
    // A write that fails with EINTR has written nothing, so repeating it cannot double the line.
    do {
        written = ::write(STDERR_FILENO, line.data(), line.size());
    } while (written < 0 && errno == EINTR);
    // EPIPE arrives here as an error because main ignores SIGPIPE; otherwise the signal would end
    // the process. Other errors lose this line but leave the output open for later ones.
    if (written < 0 && (errno == EPIPE || errno == EBADF)) standardErrorClosed = true;
}

bool TerminalReport::shows(Weight weight) const
{
    switch (weight) {
    case Weight::problem: return true;
    case Weight::news: return verbosity_ != Verbosity::quiet;
    case Weight::detail: return verbosity_ == Verbosity::verbose;
    }
    // A weight outside the enumeration is shown rather than lost.
    return true;
}

void TerminalReport::say(Weight weight, const std::string& key, std::initializer_list<L10n::Argument> arguments) const
{
    // Tested here as well as in `line`, so that a hidden line costs no lookup or formatting;
    // `line` needs its own test for direct callers.
    if (shows(weight)) line(weight, L10n::format(key, arguments));
}

void TerminalReport::line(Weight weight, const std::string& text) const
{
    if (shows(weight)) writer_(kPrefix + text + "\n");
}

// The notices hold `this`, so the report must outlive whoever keeps them. The socket path is
// captured by copy, since the parameter is a reference that may be gone when a notice comes.
ExtendedDisplay::Notices TerminalReport::phoneNotices(bool hasXDisplay, const std::string& usbmuxSocket)
{
    ExtendedDisplay::Notices notices;
    notices.listening = [this](std::uint16_t port) {
        // Any port but the standard one is a problem, and its line names the standard port first,
        // then the one in use.
        if (port == DisplayServer::kPort) {
            say(Weight::news, "terminal.listening %lld", {static_cast<long long>(port)});
        } else {
            say(Weight::problem, "terminal.listening.elsewhere %lld %lld",
                {static_cast<long long>(DisplayServer::kPort), static_cast<long long>(port)});
        }
    };
    notices.usbService = [this, usbmuxSocket](bool answers) { usbService(answers, usbmuxSocket); };
    notices.asking = [this](const std::string& phone, const std::string& code) {
        say(Weight::news, "terminal.phone.asking %@ %@", {phoneName(phone), code});
    };
    notices.admitted = [this](const std::string& phone) {
        say(Weight::news, "terminal.phone.admitted %@", {phoneName(phone)});
    };
    notices.refused = [this](const std::string& phone, bool modeOff) {
        say(Weight::news, modeOff ? "terminal.phone.refused.mode %@" : "terminal.phone.refused.user %@",
            {phoneName(phone)});
    };
    notices.gaveUp = [this](const std::string& phone) {
        say(Weight::news, "terminal.phone.gaveUp %@", {phoneName(phone)});
    };
    notices.left = [this](const std::string& phone) {
        // A phone that left without a known name gets a text of its own, with no placeholder to
        // fill.
        if (phone.empty()) say(Weight::news, "terminal.phone.left");
        else say(Weight::news, "terminal.phone.left %@", {phoneName(phone)});
    };
    notices.displayFailed = [this, hasXDisplay](VirtualDisplayHost::Failure why) {
        say(Weight::problem, displayFailureKey(why, hasXDisplay));
    };
    notices.captureFailed = [this](const std::string& reason) {
        say(Weight::problem, "terminal.capture.failed %@", {reason});
    };
    notices.displayLost = [this](const std::string& reason) {
        say(Weight::problem, "terminal.display.lost %@", {reason});
    };
    return notices;
}

void TerminalReport::usbService(bool answers, const std::string& socket)
{
    // Must be read before the assignment below. Answers of yes, no, yes give a detail, a problem
    // and then news: a service present from the start is hardly worth a line, its return is.
    // Repeated answers are not held back here.
    const bool first = !usbServiceAnswers_.has_value();
    usbServiceAnswers_ = answers;
    if (!answers) say(Weight::problem, "terminal.usbmux.missing %@", {socket});
    else say(first ? Weight::detail : Weight::news, "terminal.usbmux.found");
}

void TerminalReport::dongleChanged(const SerialLink& serial)
{
    const bool ready = serial.state() == SerialLink::State::ready;
    // Connecting counts as not ready, so going from disconnected to connecting says nothing. As
    // the flag starts false, a launch without a dongle is silent too.
    if (ready == dongleReady_) return;
    dongleReady_ = ready;
    if (ready) say(Weight::news, "terminal.dongle.found %@", {serial.path().value_or("")});
    else say(Weight::news, "terminal.dongle.lost");
}

void TerminalReport::discovery(linux_desktop::AvahiServiceAdvertiser::Availability availability)
{
    using Availability = linux_desktop::AvahiServiceAdvertiser::Availability;
    switch (availability) {
    case Availability::running:
        // exchange reads and clears the flag in one step, so of two threads reporting `running` at
        // once a single one tells it as news. The sequence noDaemon, running, running gives a
        // problem, news and a detail.
        say(discoveryMissing_.exchange(false) ? Weight::news : Weight::detail, "terminal.discovery.running");
        return;
    case Availability::noDaemon:
        discoveryMissing_ = true;
        say(Weight::problem, "terminal.discovery.noDaemon");
        return;
    case Availability::noSystemBus:
        discoveryMissing_ = true;
        say(Weight::problem, "terminal.discovery.noBus");
        return;
    }
}

void TerminalReport::connectionLog(const std::optional<std::filesystem::path>& file) const
{
    if (file) say(Weight::detail, "terminal.log.file %@", {file->string()});
    else say(Weight::problem, "terminal.log.noHome");
}

void TerminalReport::connectionLogFailed(const ConnectionLog::Failure& failure) const
{
    using Kind = ConnectionLog::Failure::Kind;
    const std::string file = failure.file.string();
    switch (failure.kind) {
    case Kind::symbolicLink: say(Weight::problem, "terminal.log.link %@", {file}); return;
    case Kind::notRegularFile: say(Weight::problem, "terminal.log.notFile %@", {file}); return;
    // Both kinds share a text, which adds the error as the reason; for the kinds above, the file's
    // name is enough.
    case Kind::cannotOpen:
    case Kind::cannotWrite: say(Weight::problem, "terminal.log.unwritable %@ %@", {file, failure.error}); return;
    }
}

}  // namespace quarn
