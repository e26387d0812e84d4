#pragma once

namespace quarn {

// A damped harmonic oscillator of unit mass, given as the time of one undamped swing
// (`response`, seconds) and the share of critical damping (`dampingFraction`): stiffness
// (2π / response)², damping 4π · dampingFraction / response. Only underdamped springs are
// made (0 < dampingFraction < 1): they overshoot a little and settle.
struct Spring {
    double response;
    double dampingFraction;

    double stiffness() const;
    double damping() const;

    struct State {
        double position;
        double velocity;
    };
    // Where a value that starts at `from` with `velocity` (per second) is after `seconds` on its
    // way to `to`.
    State at(double seconds, double from, double to, double velocity = 0) const;
    // How long until a move of any size from rest is within a thousandth of it, with its speed
    // died down: the spring is taken as settled then.
    double settlingSeconds() const;
};

}  // namespace quarn
