#include "platform/linux/SysfsPowerSources.hpp"

#include <fstream>

namespace quarn::linux_desktop {

namespace {

// The first line of a small attribute file, empty when it cannot be read.
std::string attribute(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

}  // namespace

SysfsPowerSources::SysfsPowerSources(std::filesystem::path folder) : folder_(std::move(folder)) {}

std::optional<std::vector<PowerSources::Description>> SysfsPowerSources::descriptions()
{
    std::error_code error;
    if (!std::filesystem::exists(folder_, error)) {
        if (error) return std::nullopt;
        return std::vector<Description>{};
    }
    std::vector<Description> result;
    std::filesystem::directory_iterator entries(folder_, error);
    if (error) return std::nullopt;
    for (const auto& entry : entries) {
        std::string type = attribute(entry.path() / "type");
        if (type.empty()) continue;
        if (type == "Battery" && attribute(entry.path() / "scope") != "Device") type = kInternalBatteryType;
        result.push_back({{kTypeKey, type}, {"Name", entry.path().filename().string()}});
    }
    return result;
}

}  // namespace quarn::linux_desktop
