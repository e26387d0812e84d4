/*
 * Keeps one process-wide Platform, empty until install assigns to it; references from current stay
 * valid.
 */
#include "platform/Platform.hpp"

namespace quarn {

namespace {

Platform& installed()
{
    static Platform platform;
    return platform;
}

}  // namespace

Platform& Platform::current()
{
    return installed();
}

void Platform::install(Platform platform)
{
    installed() = std::move(platform);
}

}  // namespace quarn
