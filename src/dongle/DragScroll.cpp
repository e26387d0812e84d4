/*
 * Turns the phases of a continuous scroll into button and move frames. handle() opens a drag on
 * the first usable event, and move() records in trail_ each step it sends. end() hands that trail
 * to pendingRestore_, which restoreTick() empties on a timer, sending each step negated. begin()
 * flushes what is left of that queue, so the way back of one drag cannot mix with the next drag.
 */
#include "dongle/DragScroll.hpp"

#include "dongle/Frame.hpp"
#include "dongle/WholeSteps.hpp"

namespace quarn {

namespace {

constexpr double kReplayPeriodSeconds = 0.008;

}  // namespace

DragScroll::DragScroll(MainQueue& main, SerialLink& serial, const Settings& settings)
    : main_(main), serial_(serial), settings_(settings)
{}

DragScroll::~DragScroll()
{
    restoreTimer_.cancel();
}

bool DragScroll::handle(const TapEvent& event, std::uint8_t buttons)
{
    // Momentum events come after the fingers have lifted; answering true keeps the caller from
    // sending them as ordinary scrolls.
    if (event.momentumPhase != 0) return true;
    switch (event.scrollPhase) {
    case ScrollPhase::began:
    case ScrollPhase::changed:
        // A drag refused at `began` because a button was held can still start at a later
        // `changed`.
        if (dragging_ || begin(buttons)) {
            move(event);
            return true;
        }
        return false;
    case ScrollPhase::ended:
    case ScrollPhase::cancelled: end(buttons); return true;
    case ScrollPhase::mayBegin: return true;
    case ScrollPhase::none: return false;
    }
    return false;
}

bool DragScroll::begin(std::uint8_t buttons)
{
    if (buttons != 0) return false;
    // This has to come before the button goes down, or the remaining way back would itself drag on
    // the phone.
    finishRestoreNow();
    dragging_ = true;
    fracX_ = fracY_ = 0;
    trail_.clear();
    std::uint8_t leftDown = buttons | 1;
    serial_.send(Frame::make(Msg::buttons, {&leftDown, 1}));
    return true;
}

void DragScroll::move(const TapEvent& event)
{
    double k = settings_.scrollSpeed() * (settings_.invertScroll() ? -1 : 1);
    std::int64_t ty = WholeSteps::take(fracY_, event.scrollPointsVertical * k);
    std::int64_t tx = WholeSteps::take(fracX_, event.scrollPointsHorizontal * k);
    if (tx == 0 && ty == 0) return;
    Move step{WholeSteps::clamp16(tx), WholeSteps::clamp16(ty)};
    serial_.send(Frame::mouseMove(step.first, step.second));
    // The clamped step is recorded, not tx and ty, so that the way back undoes what was really
    // sent.
    trail_.push_back(step);
}

void DragScroll::end(std::uint8_t buttons)
{
    if (!dragging_) return;
    dragging_ = false;
    // The caller's mask is sent rather than 0, so a button pressed during the drag stays down.
    serial_.send(Frame::make(Msg::buttons, {&buttons, 1}));
    if (trail_.empty()) return;
    pendingRestore_.assign(trail_.begin(), trail_.end());
    trail_.clear();
    restoreTimer_ = main_.every(kReplayPeriodSeconds, alive_.guard([this] { restoreTick(); }));
}

void DragScroll::restoreTick()
{
    if (pendingRestore_.empty()) {
        restoreTimer_.cancel();
        return;
    }
    auto [dx, dy] = pendingRestore_.front();
    pendingRestore_.pop_front();
    // -(-32768) does not fit in 16 bits: that extreme comes back as 32767.
    serial_.send(Frame::mouseMove(WholeSteps::clamp16(-std::int64_t{dx}), WholeSteps::clamp16(-std::int64_t{dy})));
    if (pendingRestore_.empty()) restoreTimer_.cancel();
}

void DragScroll::finishRestoreNow()
{
    restoreTimer_.cancel();
    restoreTimer_ = {};
    std::int64_t sx = 0;
    std::int64_t sy = 0;
    // The steps still owed become one move: (3, 0) and (4, -2) left in the queue give (-7, 2).
    for (const auto& [dx, dy] : pendingRestore_) {
        sx -= dx;
        sy -= dy;
    }
    pendingRestore_.clear();
    if (sx != 0 || sy != 0) serial_.send(Frame::mouseMove(WholeSteps::clamp16(sx), WholeSteps::clamp16(sy)));
}

void DragScroll::reset()
{
    // The phone is told only if a drag holds the button; the way back is dropped, so the pointer
    // stays where it is.
    if (dragging_) {
        std::uint8_t none = 0;
        serial_.send(Frame::make(Msg::buttons, {&none, 1}));
    }
    dragging_ = false;
    restoreTimer_.cancel();
    restoreTimer_ = {};
    pendingRestore_.clear();
    trail_.clear();
}

}  // namespace quarn
