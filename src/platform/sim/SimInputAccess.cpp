/*
 * Answers access questions from the test's flags; a request or prompt is counted but does not
 * change the answer it gets.
 */
#include "platform/sim/SimInputAccess.hpp"

namespace quarn::sim {

bool SimInputAccess::canListen(bool request)
{
    if (request) ++listenRequests_;
    return listenGranted;
}

bool SimInputAccess::canControl(bool prompt)
{
    if (prompt) ++controlPrompts_;
    return controlGranted;
}

bool SimInputAccess::openPrivacySettings(const std::string& anchor)
{
    if (!privacySettings) return false;
    openedSettings_.push_back(anchor);
    return true;
}

}  // namespace quarn::sim
