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

SysfsPowerSources::SysfsPowerSources(std::filesystem::path folder) : folder_(std::move(folder))
{}

std::optional<std::vector<PowerSources::Description>> SysfsPowerSources::descriptions()
{
    std::error_code error;
    if (!std::filesystem::exists(folder_, error)) {
        if (error) return std::nullopt;
        return std::vector<Description>{};
    }
    std::vector<Description> result;
    for (std::filesystem::directory_iterator it(folder_, error), end; !error && it != end; it.increment(error)) {
        const std::filesystem::path& supply = it->path();
        std::string type = attribute(supply / "type");
        if (type.empty()) continue;
        if (type == "Battery" && attribute(supply / "scope") != "Device") type = kInternalBatteryType;
        result.push_back({{kTypeKey, type}, {"Name", supply.filename().string()}});
    }
    if (error) return std::nullopt;
    return result;
}

}  // namespace quarn::linux_desktop
