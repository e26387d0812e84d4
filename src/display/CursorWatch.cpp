/*
 * Polls the cursor's location on a main-queue timer and tests it against the watched display's
 * active bounds. The answers meet in one setter, which tells the owner only of a change.
 */
#include "display/CursorWatch.hpp"

namespace quarn {

CursorWatch::CursorWatch(MainQueue& main, std::shared_ptr<EventPoster> poster,
                         std::shared_ptr<WindowServer> windowServer, Handlers handlers)
    : main_(main), poster_(std::move(poster)), windowServer_(std::move(windowServer)), handlers_(std::move(handlers))
{}

CursorWatch::~CursorWatch()
{
    timer_.cancel();
}

void CursorWatch::start(DisplayId display)
{
    timer_.cancel();
    timer_ = main_.every(kIntervalSeconds, [this, display] { look(display); });
}

void CursorWatch::stop()
{
    timer_.cancel();
    timer_ = {};
    set(false);
}

void CursorWatch::look(DisplayId display)
{
    if (!poster_) return;
    auto location = poster_->cursorLocation();
    // Where the cursor is cannot be read now: the last answer stands.
    if (!location) return;
    // Missing bounds count as off the display, unlike an unreadable cursor, which changes nothing.
    auto bounds = windowServer_ ? windowServer_->activeBounds(display) : std::nullopt;
    set(bounds && bounds->contains(*location));
}

void CursorWatch::set(bool onPhone)
{
    if (onPhone == onPhone_) return;
    // Stored before the call, so a handler that asks onPhone() gets the new answer.
    onPhone_ = onPhone;
    if (handlers_.changed) handlers_.changed();
}

}  // namespace quarn
