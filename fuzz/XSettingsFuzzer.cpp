// Feeds arbitrary settings-manager properties to the settings reader: another client writes
// them, so it must never read past their end or crash, whatever the counts and lengths say.
#include "platform/linux/XSettings.hpp"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // A copy of exactly `size` bytes, so that a read past the end is caught.
    std::vector<std::uint8_t> property(data, data + size);
    quarn::linux_desktop::XSettings::integer(property.data(), property.size(), "Net/DoubleClickTime");
    return 0;
}
