/*
 * Builds the bytes of an XSETTINGS property in either byte order. The constructor writes a 12-byte
 * head, the chainable adders each append one entry, and `data` returns a copy with the entry count
 * filled in.
 */
#include "support/XSettingsProperty.hpp"

namespace quarn::testing {

XSettingsProperty::XSettingsProperty(bool bigEndian) : big_(bigEndian)
{
    // The first byte announces the byte order of all later numbers, 1 for big-endian; three unused
    // bytes complete the word.
    bytes_ = {static_cast<std::uint8_t>(bigEndian ? 1 : 0), 0, 0, 0};
    number(7, 4);  // serial
    number(0, 4);  // count, filled in by `data`
}

XSettingsProperty& XSettingsProperty::integer(const std::string& name, std::uint32_t value)
{
    header(0, name);
    number(value, 4);
    return *this;
}

XSettingsProperty& XSettingsProperty::string(const std::string& name, const std::string& value)
{
    header(1, name);
    number(static_cast<std::uint32_t>(value.size()), 4);
    padded(value);
    return *this;
}

XSettingsProperty& XSettingsProperty::colour(const std::string& name)
{
    header(2, name);
    for (int i = 0; i < 4; ++i) number(0xFFFF, 2);
    return *this;
}

// The count is taken as given, not compared with the entries added. It lands in bytes 8 to 11,
// behind the order word and the serial.
Bytes XSettingsProperty::data(std::uint32_t count) const
{
    Bytes out = bytes_;
    for (int i = 0; i < 4; ++i) {
        int shift = big_ ? (3 - i) * 8 : i * 8;
        out[8 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(count >> shift);
    }
    return out;
}

// Writes the low `width` bytes of `value`: 0x0102 at width 2 becomes 01 02 in big-endian order and
// 02 01 in little-endian.
void XSettingsProperty::number(std::uint32_t value, int width)
{
    for (int i = 0; i < width; ++i) {
        int shift = big_ ? (width - 1 - i) * 8 : i * 8;
        bytes_.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

// Pads by the size of the whole buffer, which works because each text starts on a multiple of 4: 5
// characters get 3 zeros. The length written beforehand leaves the padding out.
void XSettingsProperty::padded(const std::string& text)
{
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    while (bytes_.size() % 4) bytes_.push_back(0);
}

// Type, filler byte and 16-bit length make up 4 bytes, which keeps the name aligned for `padded`.
void XSettingsProperty::header(std::uint8_t type, const std::string& name)
{
    bytes_.push_back(type);
    bytes_.push_back(0);
    number(static_cast<std::uint32_t>(name.size()), 2);
    padded(name);
    number(1, 4);  // last change serial
}

}  // namespace quarn::testing
