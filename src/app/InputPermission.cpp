#include "app/InputPermission.hpp"

#include "base/L10n.hpp"

namespace quarn {

InputPermission::InputPermission(MainQueue& main, std::shared_ptr<InputAccess> access, std::shared_ptr<Alerts> alerts,
                                 Handlers handlers)
    : main_(main), access_(std::move(access)), alerts_(std::move(alerts)), handlers_(std::move(handlers))
{}

InputPermission::~InputPermission()
{
    retryTimer_.cancel();
}

bool InputPermission::tryStartTap()
{
    return access_->canListen(false) && access_->canControl(false) && handlers_.startTap();
}

void InputPermission::startTapOrAsk()
{
    if (tryStartTap()) {
        handlers_.tapStarted();
        return;
    }
    if (!noticeShown_) {
        noticeShown_ = true;
        const bool canListen = access_->canListen(true);
        const bool canControl = access_->canControl(true);
        // The retries begin once the user has answered.
        showNotice(canListen, canControl, [this] { startRetrying(); });
        return;
    }
    startRetrying();
}

bool InputPermission::hasPrivacySettings() const
{
    return access_->hasPrivacySettings();
}

void InputPermission::openPrivacySettings()
{
    access_->openPrivacySettings(kPrivacySettingsAnchor);
}

void InputPermission::showNotice(bool canListen, bool canControl, std::function<void()> then)
{
    // On X11 watching is the XInput 2 extension and posting the XTEST extension; a tap that
    // cannot start although both answer found an XInput older than 2.1.
    const char* missing = canControl ? "perm.missing.xinput" : canListen ? "perm.missing.xtest" : "perm.missing.both";
    const std::string body = L10n::format(phoneKey("perm.body", handlers_.phoneKind()) + " %@", {L10n::text(missing)});
    // Only a desktop with privacy settings gets a button that opens them; elsewhere the alert
    // only tells.
    const bool openable = hasPrivacySettings();
    Alerts::Question question{L10n::text("perm.title"), body, L10n::text(openable ? "perm.open" : "common.ok"),
                              openable ? L10n::text("common.later") : std::string()};
    alerts_->ask(question, alive_.guard([this, openable, then = std::move(then)](bool confirmed) {
        if (openable && confirmed) openPrivacySettings();
        then();
    }));
}

void InputPermission::startRetrying()
{
    retryTimer_.cancel();
    // The timer runs until the tap exists; it never gives up.
    retryTimer_ = main_.every(kRetrySeconds, [this] {
        if (!tryStartTap()) return;
        retryTimer_.cancel();
        retryTimer_ = {};
        handlers_.tapStarted();
    });
}

}  // namespace quarn
