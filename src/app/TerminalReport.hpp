#pragma once

#include "base/L10n.hpp"
#include "display/ExtendedDisplay.hpp"
#include "dongle/SerialLink.hpp"
#include "model/ConnectionLog.hpp"
#include "platform/linux/AvahiServiceAdvertiser.hpp"

#include <atomic>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>

namespace quarn {

// What the user should know while the program runs, one line each on standard error in the
// user's language: the port it listens on, phones asking, admitted, refused and leaving, the
// dongle found and lost, services that are missing, a settings file moved aside, a phone's
// display that could not be made. It is for the person at the terminal or the session's journal;
// the connection log keeps its own fixed lines for support.
//
// `say` and `line` may be called from any thread: each line is written whole. The change
// reports (`dongleChanged`, `usbService`) are for the main thread.
class TerminalReport {
public:
    enum class Verbosity { quiet, normal, verbose };
    // How much a line matters: problems are shown at every verbosity, news unless quiet,
    // details only when verbose.
    enum class Weight { problem, news, detail };
    // Receives each line with its line feed.
    using Writer = std::function<void(const std::string& line)>;

    explicit TerminalReport(Verbosity verbosity, Writer writer = toStandardError);

    Verbosity verbosity() const { return verbosity_; }
    bool shows(Weight weight) const;

    // "quarn: " and the localised text of `key` with its arguments, when lines of this weight are
    // shown.
    void say(Weight weight, const std::string& key, std::initializer_list<L10n::Argument> arguments = {}) const;
    // "quarn: " and `text`, already in the user's language, when lines of this weight are shown.
    void line(Weight weight, const std::string& text) const;

    // The extended display's notices as lines. `hasXDisplay` false: the program runs without an
    // X display, which is then why no phone's display can be made. `usbmuxSocket` is where
    // usbmuxd is asked.
    ExtendedDisplay::Notices phoneNotices(bool hasXDisplay, const std::string& usbmuxSocket);
    // A line when the dongle is found (again) or lost.
    void dongleChanged(const SerialLink& serial);
    // Whether phones on the network can find this computer through Avahi. Any thread.
    void discovery(linux_desktop::AvahiServiceAdvertiser::Availability availability);
    // Where the connection log is written; none: nowhere, as HOME is not an absolute folder.
    void connectionLog(const std::optional<std::filesystem::path>& file) const;
    // Why the connection log's lines are lost. Any thread.
    void connectionLogFailed(const ConnectionLog::Failure& failure) const;

private:
    static void toStandardError(const std::string& line);
    void usbService(bool answers, const std::string& socket);

    Verbosity verbosity_;
    Writer writer_;
    bool dongleReady_ = false;
    std::optional<bool> usbServiceAnswers_;
    // The last availability told was not `running`: a later `running` is news.
    std::atomic<bool> discoveryMissing_ = false;
};

}  // namespace quarn
