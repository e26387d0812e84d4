#include "settings_ui/Spring.hpp"

#include <cmath>
#include <numbers>

namespace quarn {

namespace {

// A settled spring is within this share of the distance it moved.
constexpr double kSettledShare = 1e-3;

}  // namespace

double Spring::stiffness() const
{
    return std::pow(2 * std::numbers::pi / response, 2);
}

double Spring::damping() const
{
    return 4 * std::numbers::pi * dampingFraction / response;
}

Spring::State Spring::at(double t, double from, double to, double velocity) const
{
    // The offset x from `to` obeys x'' + c x' + k x = 0, with x(0) = from - to and x'(0) = velocity.
    const double k = stiffness(), c = damping();
    const double x0 = from - to, v0 = velocity;
    const double decay = c / 2;
    const double omega = std::sqrt(k - decay * decay);
    const double a = x0, b = (v0 + decay * x0) / omega;
    const double e = std::exp(-decay * t), cs = std::cos(omega * t), sn = std::sin(omega * t);
    const double x = e * (a * cs + b * sn);
    const double v = e * ((b * omega - decay * a) * cs - (a * omega + decay * b) * sn);
    return {to + x, v};
}

double Spring::settlingSeconds() const
{
    // The envelope of the swing starts at up to 1 / sqrt(1 - fraction²) times the distance and
    // decays at fraction · 2π / response.
    const double zeta = dampingFraction;
    const double envelope = 1 / std::sqrt(1 - zeta * zeta);
    return std::log(envelope / kSettledShare) / (zeta * 2 * std::numbers::pi / response);
}

}  // namespace quarn
