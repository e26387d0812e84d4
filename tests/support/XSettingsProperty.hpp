#pragma once

#include "base/Bytes.hpp"

#include <cstdint>
#include <string>

namespace quarn::testing {

// A _XSETTINGS_SETTINGS property as a settings manager writes it, in the given byte order.
class XSettingsProperty {
public:
    explicit XSettingsProperty(bool bigEndian);

    XSettingsProperty& integer(const std::string& name, std::uint32_t value);
    XSettingsProperty& string(const std::string& name, const std::string& value);
    XSettingsProperty& colour(const std::string& name);
    // The property with `count` written as its number of settings.
    Bytes data(std::uint32_t count) const;

private:
    void number(std::uint32_t value, int width);
    void padded(const std::string& text);
    void header(std::uint8_t type, const std::string& name);

    bool big_;
    Bytes bytes_;
};

}  // namespace quarn::testing
