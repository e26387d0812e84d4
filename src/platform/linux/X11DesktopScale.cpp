#include "platform/linux/X11DesktopScale.hpp"

#include "platform/linux/X11Property.hpp"
#include "platform/linux/XSettings.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <system_error>

namespace quarn::linux_desktop::X11DesktopScale {

namespace {

constexpr std::string_view kDpiResource = "Xft.dpi";
constexpr const char* kDpiSetting = "Xft/DPI";
// The settings manager gives dots per inch in 1024ths.
constexpr double kSettingUnitsPerDot = 1024;

std::string_view trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

std::optional<double> rootResourceDpi(::Display* x)
{
    std::optional<std::string> resources = X11Property::bytes(x, RootWindow(x, 0), XA_RESOURCE_MANAGER, XA_STRING);
    return resources ? resourceDpi(*resources) : std::nullopt;
}

}  // namespace

int fromDpi(std::optional<double> dpi)
{
    if (!dpi || !std::isfinite(*dpi) || *dpi <= 0) return 1;
    const double nearest = std::floor(*dpi / kBaseDpi + 0.5);
    if (nearest < 1) return 1;
    return nearest > kLargestScale ? kLargestScale : static_cast<int>(nearest);
}

std::optional<double> resourceDpi(std::string_view resources)
{
    std::optional<double> found;
    while (!resources.empty()) {
        const auto end = resources.find('\n');
        std::string_view line = resources.substr(0, end);
        resources = end == std::string_view::npos ? std::string_view{} : resources.substr(end + 1);
        const auto colon = line.find(':');
        if (colon == std::string_view::npos || trimmed(line.substr(0, colon)) != kDpiResource) continue;
        // Read without the locale, which the application may have set to write "96,0".
        const std::string_view value = trimmed(line.substr(colon + 1));
        double dpi = 0;
        const auto [stop, error] = std::from_chars(value.data(), value.data() + value.size(), dpi);
        if (!value.empty() && error == std::errc() && stop == value.data() + value.size() && std::isfinite(dpi)) {
            found = dpi;
        }
    }
    return found;
}

int read(_XDisplay* display)
{
    std::optional<std::int32_t> setting = XSettings::read(display, kDpiSetting);
    // A manager gives -1 (or nothing) when it leaves the choice to the resource.
    if (setting && *setting > 0) return fromDpi(*setting / kSettingUnitsPerDot);
    return fromDpi(rootResourceDpi(display));
}

}  // namespace quarn::linux_desktop::X11DesktopScale
