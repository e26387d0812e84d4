#include "settings_ui/Spring.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace quarn {
namespace {

// The oscillator integrated step by step (fourth-order Runge-Kutta), to hold the closed form to.
Spring::State integrate(const Spring& spring, double seconds, double from, double to, double velocity)
{
    const double k = spring.stiffness(), c = spring.damping();
    auto accel = [&](double x, double v) { return -k * (x - to) - c * v; };
    double x = from, v = velocity;
    const int steps = 20000;
    const double h = seconds / steps;
    for (int i = 0; i < steps; ++i) {
        double k1x = v, k1v = accel(x, v);
        double k2x = v + h / 2 * k1v, k2v = accel(x + h / 2 * k1x, v + h / 2 * k1v);
        double k3x = v + h / 2 * k2v, k3v = accel(x + h / 2 * k2x, v + h / 2 * k2v);
        double k4x = v + h * k3v, k4v = accel(x + h * k3x, v + h * k3v);
        x += h / 6 * (k1x + 2 * k2x + 2 * k3x + k4x);
        v += h / 6 * (k1v + 2 * k2v + 2 * k3v + k4v);
    }
    return {x, v};
}

// A step from rest behaves as the textbook second-order system with natural period `response`
// and damping ratio `dampingFraction`: the first peak comes half a damped period in, at
// response / (2 sqrt(1 - ratio²)), at rest, and overshoots by exp(-π ratio / sqrt(1 - ratio²))
// of the step (a ratio of 0.5 overshoots by 16.3 %).
TEST(SpringTest, AStepPeaksWhenAndByAsMuchAsItsPeriodAndDampingRatioSay)
{
    struct Case {
        Spring spring;
        double overshoot;  // share of the step, to four places
    } cases[] = {
        {{0.5, 0.5}, 0.1630},
        {{1.2, 0.4}, 0.2538},
        {{0.5, 0.86}, 0.0050},
        {{0.2, 0.3}, 0.3723},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.spring.response << " s, " << c.spring.dampingFraction);
        const double ratio = c.spring.dampingFraction;
        const double peakSeconds = c.spring.response / (2 * std::sqrt(1 - ratio * ratio));
        // A step of 2 from 3 to 5: the peak is the farthest it goes, before and after.
        const Spring::State peak = c.spring.at(peakSeconds, 3, 5);
        EXPECT_NEAR(peak.velocity, 0, 1e-9);
        EXPECT_NEAR(peak.position, 5 + 2 * c.overshoot, 2e-4);
        EXPECT_LT(c.spring.at(0.9 * peakSeconds, 3, 5).position, peak.position);
        EXPECT_LT(c.spring.at(1.1 * peakSeconds, 3, 5).position, peak.position);
    }
}

TEST(SpringTest, MotionIsTheDampedOscillator)
{
    struct Case {
        Spring spring;
        double seconds, from, to, velocity;
    } cases[] = {
        {{0.5, 0.86}, 0.05, 0, 1, 0},
        {{0.5, 0.86}, 0.3, 0, 1, 0},
        {{0.35, 0.8}, 0.12, 1, 0, 0},
        // Taken in flight: away from the new target at speed.
        {{0.35, 0.8}, 0.2, 0.4, 0, 6},
        {{0.2, 0.3}, 0.4, -2, 5, -3},
    };
    for (const Case& c : cases) {
        Spring::State closed = c.spring.at(c.seconds, c.from, c.to, c.velocity);
        Spring::State stepped = integrate(c.spring, c.seconds, c.from, c.to, c.velocity);
        EXPECT_NEAR(closed.position, stepped.position, 1e-7) << c.seconds;
        EXPECT_NEAR(closed.velocity, stepped.velocity, 1e-5) << c.seconds;
    }
    Spring::State start = Spring{0.5, 0.86}.at(0, 3, 7, 2);
    EXPECT_DOUBLE_EQ(start.position, 3);
    EXPECT_NEAR(start.velocity, 2, 1e-12);
}

TEST(SpringTest, SettledWithinAThousandthFromThenOn)
{
    for (Spring spring : {Spring{0.5, 0.86}, Spring{0.35, 0.8}, Spring{0.2, 0.3}}) {
        double settle = spring.settlingSeconds();
        for (double t = settle; t < settle + 2; t += 0.01) {
            EXPECT_LE(std::abs(spring.at(t, 0, 1).position - 1), 1e-3) << t;
        }
    }
}

}  // namespace
}  // namespace quarn
