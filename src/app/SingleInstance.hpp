#pragma once

#include <QLocalServer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quarn {

// One running program per user. A later launch finds the running one through a local socket
// named after the user id (in the user's runtime folder, else the temporary folder), hands it
// what the user asked for (open the settings, or use a mode), waits for its answer, and ends.
// Main thread only.
class SingleInstance {
public:
    // What a later launch asks of the running program.
    struct Request {
        // The mode to use, as if chosen in the settings window: extended display (true) or phone
        // control (false). None: open the settings window.
        std::optional<bool> extendedMode;

        bool operator==(const Request&) const = default;
    };

    enum class Answer {
        // No program listens there.
        nobody,
        // The running program did what was asked.
        done,
        // A program took the connection but did not answer (it hangs, or is an older one).
        unanswered,
    };

    // The socket of the current user.
    static QString socketName();

    // Hands `request` to the program listening at `name`.
    static Answer tellRunning(const QString& name, const Request& request);

    // Listens at `name`, calling `onRequest` for each later launch's request. A socket left by a
    // program that ended without removing it is replaced. False when listening failed.
    bool listen(const QString& name, std::function<void(const Request&)> onRequest);

private:
    std::unique_ptr<QLocalServer> server_;
};

}  // namespace quarn
