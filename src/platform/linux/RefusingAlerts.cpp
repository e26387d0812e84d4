#include "platform/linux/RefusingAlerts.hpp"

namespace quarn::linux_desktop {

namespace {

// The phone's name is left out: it is the peer's text and must not shape the log.
constexpr const char* kRefusedLine =
    "quarn: a phone that is not paired asked to connect and was refused: this desktop cannot show the admission "
    "dialog";

}  // namespace

RefusingAlerts::RefusingAlerts(std::shared_ptr<SystemLog> systemLog) : systemLog_(std::move(systemLog)) {}

void RefusingAlerts::askToAdmit(const Admission&, std::function<void(bool)> answer)
{
    systemLog_->error(kRefusedLine);
    answer(false);
}

}  // namespace quarn::linux_desktop
