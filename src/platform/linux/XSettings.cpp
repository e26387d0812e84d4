/*
 * Finds one integer setting by name in the data that an XSETTINGS manager publishes for the
 * default screen. read() locates the manager as the owner of a selection, fetches its property and
 * hands the bytes to integer(), which walks the settings in order through a Reader. The Reader's
 * offset only moves forward, so fields must be consumed in exactly the order they are laid out.
 * Data that breaks off or turns out malformed before the setting is found gives no value.
 */
#include "platform/linux/XSettings.hpp"

#include "platform/linux/X11Property.hpp"

#include <X11/Xlib.h>

#include <string>

namespace quarn::linux_desktop::XSettings {

namespace {

enum SettingType : std::uint8_t { kInteger = 0, kString = 1, kColor = 2 };
constexpr std::uint8_t kMostSignificantFirst = 1;
constexpr std::size_t kHeaderSize = 12;  // byte order, 3 unused, serial, count
constexpr std::size_t kColorSize = 8;

// Reads the property's fields in its byte order, never past its end.
class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size, bool bigEndian) : data_(data), size_(size), big_(bigEndian) {}

    bool skip(std::size_t count)
    {
        // offset_ never exceeds size_, so this subtraction cannot wrap, whereas offset_ + count
        // could for a huge count.
        if (count > size_ - offset_) return false;
        offset_ += count;
        return true;
    }
    // Skips `count` bytes and the padding to the next multiple of 4.
    bool skipPadded(std::size_t count) { return skip(count) && skip((4 - count % 4) % 4); }
    std::optional<std::uint32_t> read(std::size_t width)
    {
        if (width > size_ - offset_) return std::nullopt;
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < width; ++i) {
            // The most significant byte is taken first in either order: little-endian bytes 2C 01
            // 00 00 are visited from last to first and give 0x012C, which is 300.
            std::size_t index = big_ ? i : width - 1 - i;
            value = value << 8 | data_[offset_ + index];
        }
        offset_ += width;
        return value;
    }
    std::string_view text(std::size_t length) const
    {
        // A length past the end gives an empty view, which integer() tells from a real name by
        // comparing the sizes.
        if (length > size_ - offset_) return {};
        return {reinterpret_cast<const char*>(data_ + offset_), length};
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    bool big_;
    std::size_t offset_ = 0;
};

}  // namespace

std::optional<std::int32_t> integer(const std::uint8_t* data, std::size_t size, std::string_view name)
{
    if (!data || size < kHeaderSize) return std::nullopt;
    Reader reader(data, size, data[0] == kMostSignificantFirst);
    // The size check above already covers this skip and the read of the count.
    reader.skip(8);
    auto count = reader.read(4);
    if (!count) return std::nullopt;
    // Each setting takes at least 12 bytes, so the count cannot make this loop outrun the data.
    for (std::uint32_t i = 0; i < *count; ++i) {
        auto type = reader.read(1);
        if (!type || !reader.skip(1)) return std::nullopt;
        auto nameLength = reader.read(2);
        if (!nameLength) return std::nullopt;
        std::string_view settingName = reader.text(*nameLength);
        if (settingName.size() != *nameLength || !reader.skipPadded(*nameLength) || !reader.skip(4)) {
            return std::nullopt;
        }
        switch (*type) {
        case kInteger: {
            auto value = reader.read(4);
            if (!value) return std::nullopt;
            if (settingName == name) return static_cast<std::int32_t>(*value);
            break;
        }
        case kString: {
            auto length = reader.read(4);
            if (!length || !reader.skipPadded(*length)) return std::nullopt;
            break;
        }
        case kColor:
            if (!reader.skip(kColorSize)) return std::nullopt;
            break;
        // An unknown type has an unknown length, so the start of the next setting cannot be found.
        default: return std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<std::int32_t> read(_XDisplay* x, std::string_view name)
{
    // The selection is named per screen: _XSETTINGS_S0 for screen 0.
    std::string selection = "_XSETTINGS_S" + std::to_string(DefaultScreen(x));
    Window manager = XGetSelectionOwner(x, XInternAtom(x, selection.c_str(), False));
    if (manager == None) return std::nullopt;
    Atom property = XInternAtom(x, "_XSETTINGS_SETTINGS", False);
    // The manager may go between the two requests: the read then fails and none is found.
    std::optional<std::string> data = X11Property::bytes(x, manager, property, property);
    if (!data) return std::nullopt;
    return integer(reinterpret_cast<const std::uint8_t*>(data->data()), data->size(), name);
}

}  // namespace quarn::linux_desktop::XSettings
