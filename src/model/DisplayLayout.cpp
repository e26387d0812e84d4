#include "model/DisplayLayout.hpp"

#include "platform/Platform.hpp"

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>

namespace quarn::DisplayLayout {

namespace {

bool describesInternalBattery(const PowerSources::Description& description)
{
    auto type = description.find(PowerSources::kTypeKey);
    return type != description.end() && type->second == PowerSources::kInternalBatteryType;
}

// Whether the machine has an internal battery: asked once per power-source service (once per
// process in the application) and then kept. An unreadable list counts as no battery.
bool hasBattery()
{
    static std::mutex mutex;
    static std::weak_ptr<PowerSources> askedSources;
    static bool answer = false;

    std::shared_ptr<PowerSources> sources = Platform::current().powerSources;
    if (!sources) return false;
    std::lock_guard lock(mutex);
    if (askedSources.lock() != sources) {
        auto descriptions = sources->descriptions();
        answer = descriptions && std::any_of(descriptions->begin(), descriptions->end(), describesInternalBattery);
        askedSources = sources;
    }
    return answer;
}

}  // namespace

std::vector<DisplayInfo> displays()
{
    std::shared_ptr<WindowServer> windowServer = Platform::current().windowServer;
    if (!windowServer) return {};
    std::vector<DisplayInfo> result;
    for (const WindowServer::Display& d : windowServer->activeDisplays()) {
        if (d.vendorNumber == kVirtualDisplayVendorNumber) continue;
        DisplayInfo info;
        info.id = d.id;
        info.uuid = d.uuid && !d.uuid->empty() ? *d.uuid : std::to_string(d.id);
        info.bounds = d.bounds;
        info.isMain = d.isMain;
        if (d.isBuiltIn) info.form = hasBattery() ? DisplayForm::laptop : DisplayForm::allInOne;
        else info.form = DisplayForm::external;
        result.push_back(std::move(info));
    }
    return result;
}

std::optional<DisplayInfo> display(const PhonePlacement& placement, const std::vector<DisplayInfo>& displays)
{
    if (displays.empty()) return std::nullopt;
    for (const DisplayInfo& d : displays) {
        if (d.uuid == placement.display) return d;
    }
    for (const DisplayInfo& d : displays) {
        if (d.isMain) return d;
    }
    return displays.front();
}

}  // namespace quarn::DisplayLayout
