#pragma once

#include "base/Cancellable.hpp"
#include "base/Liveness.hpp"
#include "base/MainQueue.hpp"
#include "model/PhoneKind.hpp"
#include "platform/Alerts.hpp"
#include "platform/InputAccess.hpp"

#include <functional>
#include <memory>

namespace quarn {

// Phone control's input access: starts the event tap when the desktop allows it, and otherwise
// tells the user once per run which input extension the desktop lacks and retries the tap every
// 2 s until it starts. Main thread only.
class InputPermission {
public:
    struct Handlers {
        // Starts the event tap; false while it cannot.
        std::function<bool()> startTap;
        // The tap has started.
        std::function<void()> tapStarted;
        // The phone the texts name, read at each notice.
        std::function<PhoneKind()> phoneKind;
    };

    static constexpr double kRetrySeconds = 2.0;
    static constexpr const char* kPrivacySettingsAnchor = "Privacy_Accessibility";

    InputPermission(MainQueue& main, std::shared_ptr<InputAccess> access, std::shared_ptr<Alerts> alerts,
                    Handlers handlers);
    ~InputPermission();

    InputPermission(const InputPermission&) = delete;
    InputPermission& operator=(const InputPermission&) = delete;

    // Starts the tap, or tells the user what is missing (the first time in this run; the retries
    // begin once the user has answered) and retries.
    void startTapOrAsk();

    // Whether the desktop has privacy settings to open (X11 has none: the server has the
    // extensions or not), and opens them at input access.
    bool hasPrivacySettings() const;
    void openPrivacySettings();

    bool retrying() const { return !retryTimer_.empty(); }
    bool noticeShown() const { return noticeShown_; }

private:
    bool tryStartTap();
    // Tells which of the input extensions the desktop lacks, then calls `then`.
    void showNotice(bool canListen, bool canControl, std::function<void()> then);
    void startRetrying();

    MainQueue& main_;
    std::shared_ptr<InputAccess> access_;
    std::shared_ptr<Alerts> alerts_;
    Handlers handlers_;
    Cancellable retryTimer_;
    bool noticeShown_ = false;
    // Lets the alert's answer see that this is gone.
    Liveness alive_;
};

}  // namespace quarn
