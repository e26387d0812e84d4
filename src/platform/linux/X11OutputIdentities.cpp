/*
 * Keeps each active output's EDID base block and display mark in a map, and answers vendor, UUID
 * and built-in questions without going back to the server. `read` fills the map through `edidOf`;
 * `vendorNumber` and `uuid` only look up in it and fall back when an entry, or the part they need,
 * is absent. `read` replaces the entries of the outputs it finds but removes none, so `clear` has
 * to run first if departed outputs are to be forgotten.
 */
#include "platform/linux/X11OutputIdentities.hpp"

#include "platform/linux/RandrScreen.hpp"

#include <X11/Xatom.h>

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>

namespace quarn::linux_desktop {

namespace {

// Connector names that X drivers give a notebook's or all-in-one's own panel.
constexpr std::string_view kBuiltInConnectors[] = {"eDP", "LVDS", "DSI"};

constexpr std::size_t kEdidBaseBlockSize = 128;
using EdidBlock = std::array<unsigned char, kEdidBaseBlockSize>;
constexpr std::array<unsigned char, 8> kEdidHeader = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
constexpr std::size_t kEdidManufacturerOffset = 8;

// The output's EDID base block, when it has a valid one.
std::optional<EdidBlock> edidOf(::Display* display, RROutput output)
{
    // True asks for the atom only if it already exists. None then means that nothing on this
    // server has used the name, so no output can carry the property.
    Atom edidAtom = XInternAtom(display, RR_PROPERTY_RANDR_EDID, True);
    if (edidAtom == None) return std::nullopt;
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // The length counts 32-bit units: 128 / 4 = 32 units are 128 bytes, so extension blocks after
    // the base block are never fetched.
    if (XRRGetOutputProperty(display, output, edidAtom, 0, kEdidBaseBlockSize / 4, False, False, AnyPropertyType, &type,
                             &format, &count, &after, &data) != Success) {
        return std::nullopt;
    }
    std::optional<EdidBlock> edid;
    // AnyPropertyType lets any type and format through, so both are checked here. `count` is
    // tested before the header, which keeps the comparison and the copy inside the data received.
    if (data && type == XA_INTEGER && format == 8 && count >= kEdidBaseBlockSize &&
        std::equal(kEdidHeader.begin(), kEdidHeader.end(), data)) {
        edid.emplace();
        std::copy(data, data + kEdidBaseBlockSize, edid->begin());
    }
    if (data) XFree(data);
    return edid;
}

// The id is stored high byte first: bytes 0x12 0x34 give 0x1234, whatever the host's byte order.
std::uint32_t edidVendor(const EdidBlock& edid)
{
    return static_cast<std::uint32_t>(edid[kEdidManufacturerOffset] << 8 | edid[kEdidManufacturerOffset + 1]);
}

// A name-based UUID (version 8 layout) from the first 16 bytes of SHA-256 over `identity`.
std::optional<std::string> uuidFrom(std::string_view identity)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(identity.data(), identity.size(), digest, &length, EVP_sha256(), nullptr) != 1 || length < 16) {
        return std::nullopt;
    }
    // Bytes 6 and 8 carry the UUID's version and variant: 0x3C becomes 0x8C, and 0xFF becomes
    // 0xBF. Changing these bits, or the format below, would change every identifier derived so
    // far.
    digest[6] = static_cast<unsigned char>((digest[6] & 0x0F) | 0x80);
    digest[8] = static_cast<unsigned char>((digest[8] & 0x3F) | 0x80);
    // 32 hex digits, 4 hyphens and the terminating zero.
    char text[37];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", digest[0],
                  digest[1], digest[2], digest[3], digest[4], digest[5], digest[6], digest[7], digest[8], digest[9],
                  digest[10], digest[11], digest[12], digest[13], digest[14], digest[15]);
    return std::string(text);
}

}  // namespace

X11OutputIdentities::X11OutputIdentities(const X11DisplayMarks& marks) : marks_(marks)
{}

void X11OutputIdentities::read(_XDisplay* x, const RandrScreen& screen)
{
    for (const RandrScreen::Head& h : screen.heads()) {
        identities_[static_cast<DisplayId>(h.output)] = {edidOf(x, h.output), marks_.outputMark(x, h.output)};
    }
}

std::uint32_t X11OutputIdentities::vendorNumber(DisplayId output) const
{
    auto identity = identities_.find(output);
    if (identity == identities_.end()) return 0;
    // A mark decides alone, even when its number is 0; the EDID is not consulted then.
    if (identity->second.mark) return identity->second.mark->vendorNumber;
    return identity->second.edid ? edidVendor(*identity->second.edid) : 0;
}

std::optional<std::string> X11OutputIdentities::uuid(DisplayId output, std::string_view name) const
{
    auto identity = identities_.find(output);
    if (identity != identities_.end() && !identity->second.mark && identity->second.edid) {
        const EdidBlock& edid = *identity->second.edid;
        // The length is passed explicitly because the block starts with a zero byte and would read
        // as an empty C string. If hashing fails, the name is tried below.
        if (auto uuid = uuidFrom(std::string_view(reinterpret_cast<const char*>(edid.data()), edid.size()))) {
            return uuid;
        }
    }
    return uuidOfName(name);
}

std::optional<std::string> X11OutputIdentities::uuidOfName(std::string_view name)
{
    return uuidFrom(name);
}

bool X11OutputIdentities::isBuiltIn(std::string_view outputName)
{
    // Only the start has to match, so "eDP-1" counts and "DP-1" does not.
    return std::any_of(std::begin(kBuiltInConnectors), std::end(kBuiltInConnectors),
                       [outputName](std::string_view prefix) { return outputName.starts_with(prefix); });
}

}  // namespace quarn::linux_desktop
