#include "display/HeldInputWatch.hpp"

#include <utility>

namespace quarn {

HeldInputWatch::HeldInputWatch(MainQueue& main, Handlers handlers) : main_(main), handlers_(std::move(handlers))
{}

HeldInputWatch::~HeldInputWatch()
{
    silence_.cancel();
}

void HeldInputWatch::heard()
{
    silence_.cancel();
    if (!handlers_.holding()) return;
    // The watch lives as long as its owner, which cancels the timer as it goes.
    silence_ = main_.asyncAfter(kSilenceReleaseSeconds, [this] {
        if (handlers_.holding()) handlers_.release();
    });
}

void HeldInputWatch::stop()
{
    silence_.cancel();
}

}  // namespace quarn
