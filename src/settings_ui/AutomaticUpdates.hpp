#pragma once

#include "base/ObserverList.hpp"

namespace quarn {

// The automatic-update switch as the settings window shows it: whether updating is offered at
// all, and whether updates are looked for by themselves. The application hands the window its
// updater through this, so the window needs nothing of the application above it.
//
// Main thread only.
class AutomaticUpdates {
public:
    virtual ~AutomaticUpdates() = default;

    // False where this build cannot update itself: the switch is not shown then.
    virtual bool isAvailable() const = 0;
    virtual bool automaticallyChecks() const = 0;
    virtual void setAutomaticallyChecks(bool on) = 0;
    // Observers are told before the switch changes.
    virtual ObserverList<>::Id addObserver(ObserverList<>::Observer observer) = 0;
    virtual void removeObserver(ObserverList<>::Id id) = 0;
};

}  // namespace quarn
