#pragma once

#include "base/Cancellable.hpp"
#include "base/MainQueue.hpp"
#include "platform/EventPoster.hpp"
#include "platform/WindowServer.hpp"

#include <functional>
#include <memory>

namespace quarn {

// Watches whether the cursor is on the phone's display: while it watches, it reads the cursor's
// place every 0.12 s and tells its owner each time the cursor has come onto the display or left
// it. Main thread.
class CursorWatch {
public:
    struct Handlers {
        // The cursor came onto the watched display or left it (`onPhone` tells which); also a
        // stop with the cursor on the display counts as leaving it.
        std::function<void()> changed;
    };

    static constexpr double kIntervalSeconds = 0.12;

    // `poster` reads the cursor and `windowServer` the display's place; without either the
    // cursor is never seen on the display.
    CursorWatch(MainQueue& main, std::shared_ptr<EventPoster> poster, std::shared_ptr<WindowServer> windowServer,
                Handlers handlers);
    ~CursorWatch();

    CursorWatch(const CursorWatch&) = delete;
    CursorWatch& operator=(const CursorWatch&) = delete;

    // Watches `display`, in place of the display watched before.
    void start(DisplayId display);
    // Stops watching: the cursor is no longer on the phone's display.
    void stop();
    bool onPhone() const { return onPhone_; }

private:
    void look(DisplayId display);
    void set(bool onPhone);

    MainQueue& main_;
    std::shared_ptr<EventPoster> poster_;
    std::shared_ptr<WindowServer> windowServer_;
    Handlers handlers_;
    // Cancelled on the main thread, where its ticks run: no tick outlives the watch.
    Cancellable timer_;
    bool onPhone_ = false;
};

}  // namespace quarn
