#pragma once

#include <stdexcept>
#include <string>

namespace quarn {

// A failure of the login-item service; what() is the error's description.
class LoginItemError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The login-item service for this application: whether it starts when the user logs in.
//
// Contract: called on the main thread. Every operation may throw LoginItemError; a failed
// operation leaves the registration as it was.
class LoginItems {
public:
    virtual ~LoginItems() = default;

    // The application is registered and enabled to start at login.
    virtual bool isEnabled() = 0;

    // Registers the application to start at login (enabling an entry that was disabled).
    virtual void registerApp() = 0;

    // Removes the application's registration.
    virtual void unregisterApp() = 0;
};

}  // namespace quarn
