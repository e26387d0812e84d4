#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quarn::linux_desktop::XSettings {

// The integer setting `name` ("Net/DoubleClickTime") in the settings manager's
// _XSETTINGS_SETTINGS property, in either byte order; none when the data is malformed
// (checked throughout, as another client wrote it) or holds no integer of that name.
std::optional<std::int32_t> integer(const std::uint8_t* data, std::size_t size, std::string_view name);

}  // namespace quarn::linux_desktop::XSettings
