#pragma once

#include <QLocalServer>
#include <QString>

#include <functional>
#include <memory>

namespace quarn {

// One running program per user. A later launch finds the running one through a local socket
// named after the user id (in the user's runtime folder, else the temporary folder), tells it
// to open its settings, and ends. Main thread only.
class SingleInstance {
public:
    // The socket of the current user.
    static QString socketName();

    // Asks the program listening at `name` to reopen. True when one was there and was told.
    static bool tellRunning(const QString& name);

    // Listens at `name`, calling `onReopen` for each later launch. A socket left by a program
    // that ended without removing it is replaced. False when listening failed.
    bool listen(const QString& name, std::function<void()> onReopen);

private:
    std::unique_ptr<QLocalServer> server_;
};

}  // namespace quarn
