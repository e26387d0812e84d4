/*
 * Makes the phone's virtual display from its pixel size, picks a mode for it, positions it or
 * mirrors other displays onto it, and takes it away again. The display and the mirroring are
 * remembered only once the window server has accepted them, and `destroy` relies on these two
 * records to undo them. Changes to mirroring and origin, and the repairs, go through a
 * configuration that is either completed or cancelled on every path. `create` comes first, then
 * `selectMode`, then `place`, because the position is worked out from the size the display has at
 * that moment.
 */
#include "display/VirtualDisplayHost.hpp"

#include "model/ConnectionLogLines.hpp"
#include "model/PhysicalDisplays.hpp"
#include "platform/SystemLog.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quarn {

namespace {

using Mode = WindowServer::DisplayMode;

// Candidate widths of a notebook display in points, besides half the phone's width.
constexpr std::int64_t kNotebookWidths[] = {1280, 1024, 800};
// The narrowest phone mode; the middle one lies halfway between it and half the phone's width.
constexpr std::int64_t kNarrowestPhoneWidth = 800;
// The maximum height leaves room for rounding the modes' heights.
constexpr std::int64_t kMaxHeightMargin = 4;
constexpr double kMillimetresPerInch = 25.4;

// A physical display in a mode smaller than this is repaired; a normal mode is at least this wide.
constexpr int kLeastDesktopWidth = 640;
constexpr int kLeastDesktopHeight = 400;
// A mode matches the phone when its width / height differs from the phone's by less than this.
constexpr double kAspectTolerance = 0.02;

// The reason the connection log gives when the window server refuses a display without one.
constexpr const char* kUnknownRefusal = "the window server gave no reason";

// The modes' widths in points for a phone `pixelWidth` wide, widest first, without duplicates.
std::vector<std::int64_t> candidateWidths(std::int64_t pixelWidth, bool notebook)
{
    const std::int64_t half = pixelWidth / 2;
    std::vector<std::int64_t> widths;
    if (notebook) {
        widths.assign(std::begin(kNotebookWidths), std::end(kNotebookWidths));
        widths.push_back(half);
    } else {
        // For a phone 2796 pixels wide, half is 1398 and the widths are 1398, 1099 and 800. At
        // 1600 pixels all three are 800, and a single mode is left after the duplicates go.
        widths = {half, (half + kNarrowestPhoneWidth) / 2, kNarrowestPhoneWidth};
    }
    // A phone one pixel wide has a half of 0, which is no width for a mode. Both branches contain
    // 800, so the list is never empty and `create` can read its front.
    std::erase_if(widths, [](std::int64_t w) { return w <= 0; });
    std::sort(widths.begin(), widths.end(), std::greater<>());
    widths.erase(std::unique(widths.begin(), widths.end()), widths.end());
    return widths;
}

// numerator / denominator rounded to the nearest integer, halves away from zero; all positive.
std::int64_t roundedQuotient(unsigned __int128 numerator, unsigned __int128 denominator)
{
    // Adding half the denominator before dividing does the rounding, and doubling both sides keeps
    // that half whole: 7 / 3 gives (14 + 3) / 6 = 2, and 5 / 2 gives (10 + 2) / 4 = 3.
    return static_cast<std::int64_t>((2 * numerator + denominator) / (2 * denominator));
}

// The first of the modes that `better` ranks above every earlier one.
template <class Better>
std::optional<Mode> firstBest(const std::vector<Mode>& modes, Better better)
{
    std::optional<Mode> best;
    for (const Mode& m : modes) {
        if (!best || better(m, *best)) best = m;
    }
    return best;
}

bool wider(const Mode& a, const Mode& b)
{
    return a.width > b.width;
}

// x truncated toward zero, when that fits a signed 32-bit integer.
std::optional<std::int32_t> truncatedInt32(double x)
{
    const double t = std::trunc(x);
    // Written as a negated range test so that NaN, for which both comparisons are false, is turned
    // down too. The cast below would be undefined for a value outside the range.
    if (!(t >= std::numeric_limits<std::int32_t>::min() && t <= std::numeric_limits<std::int32_t>::max())) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(t);
}

}  // namespace

VirtualDisplayHost::VirtualDisplayHost(MainQueue& main, ConnectionLog& log, std::shared_ptr<WindowServer> windowServer,
                                       std::shared_ptr<PowerSources> powerSources)
    : main_(main), log_(log), windowServer_(std::move(windowServer)), powerSources_(std::move(powerSources))
{}

VirtualDisplayHost::~VirtualDisplayHost() = default;

std::optional<DisplayId> VirtualDisplayHost::create(const std::string& name, std::int64_t pixelWidth,
                                                    std::int64_t pixelHeight, bool notebook)
{
    // Only one virtual display exists per host, so the old one goes before any check; a call that
    // fails afterwards leaves none. This also schedules the two repairs, which then run with the
    // new display online and skip it by its vendor number.
    destroy();
    failure_.reset();
    auto refused = [this](Failure why) {
        failure_ = why;
        return std::nullopt;
    };
    if (pixelWidth <= 0 || pixelHeight <= 0) return refused(Failure::badSize);
    const std::vector<std::int64_t> widths = candidateWidths(pixelWidth, notebook);

    // Maximum pixels: wide enough for the phone and for the widest mode's 2x backing, high enough
    // for that width at the phone's aspect (exact: ceil(wide * height / width)).
    constexpr auto kMax32 = std::numeric_limits<std::uint32_t>::max();
    // A phone of 1080 x 2400 has 800 as its widest mode, so its 2x backing of 1600 pixels exceeds
    // the phone's own 1080 and becomes the maximum. The height is then 1600 * 2400 / 1080, rounded
    // up to 3556, plus the margin: 3560.
    const std::int64_t maxWide = std::max(pixelWidth, 2 * widths.front());
    if (maxWide > static_cast<std::int64_t>(kMax32)) return refused(Failure::badSize);
    // The width is at most 32 bits here but the height may use all 63, so the product needs 128
    // bits.
    const auto scaled = static_cast<unsigned __int128>(maxWide) * static_cast<unsigned __int128>(pixelHeight);
    const unsigned __int128 maxHigh =
        (scaled + static_cast<unsigned __int128>(pixelWidth) - 1) / static_cast<unsigned __int128>(pixelWidth) +
        kMaxHeightMargin;
    if (maxHigh > kMax32) return refused(Failure::badSize);

    // Looked up after the size checks, so a bad size is reported as `badSize` even where there is
    // no window server.
    WindowServer* windowServer = windowServer_.get();
    if (!windowServer) return refused(Failure::noWindowServer);
    WindowServer::VirtualDisplayDescriptor descriptor;
    descriptor.name = name;
    descriptor.maxPixelsWide = static_cast<std::uint32_t>(maxWide);
    descriptor.maxPixelsHigh = static_cast<std::uint32_t>(maxHigh);
    // The physical size follows from the pixels at a fixed density: 1080 pixels / 460 * 25.4 is
    // about 59.6 mm.
    descriptor.widthMillimetres = static_cast<double>(pixelWidth) / kPixelsPerInch * kMillimetresPerInch;
    descriptor.heightMillimetres = static_cast<double>(pixelHeight) / kPixelsPerInch * kMillimetresPerInch;
    descriptor.vendorNumber = kVendorNumber;
    descriptor.productNumber = kProductNumber;
    descriptor.serialNumber = notebook ? kNotebookSerialNumber : kSerialNumber;
    std::optional<DisplayId> id = windowServer->createVirtualDisplay(descriptor);
    if (!id) {
        noteRefusal(*windowServer);
        return refused(Failure::noRoom);
    }

    // Within the limits checked above every mode's size fits an int: w <= 2^31 - 1 and
    // h <= maxHigh / 2.
    WindowServer::VirtualDisplaySettings settings;
    settings.hiDPI = true;
    for (std::int64_t w : widths) {
        // Each mode keeps the phone's aspect to the nearest point: 800 wide on a 1080 x 2400 phone
        // gives 1777.8, so 1778 high. Its backing of 3556 pixels stays within the maximum of 3560.
        const std::int64_t h =
            roundedQuotient(static_cast<unsigned __int128>(w) * static_cast<std::uint64_t>(pixelHeight),
                            static_cast<std::uint64_t>(pixelWidth));
        settings.modes.push_back({static_cast<int>(w), static_cast<int>(h), kRefreshRate});
    }
    if (!windowServer->applyVirtualDisplaySettings(*id, settings)) {
        // The reason is read before the next call to the window server. The display exists already
        // but is not yet in `display_`, so `destroy` would not find it and it has to be removed
        // here.
        noteRefusal(*windowServer);
        windowServer->destroyVirtualDisplay(*id);
        return refused(Failure::modesRefused);
    }
    display_ = id;
    return id;
}

void VirtualDisplayHost::destroy()
{
    // Mirrors are released while the display they point to still exists. Clearing `display_`
    // afterwards makes a second `destroy` skip the removal, though it schedules repairs again.
    unmirror();
    if (display_ && windowServer_) windowServer_->destroyVirtualDisplay(*display_);
    display_.reset();
    for (double delay : {kFirstRepairDelaySeconds, kSecondRepairDelaySeconds}) {
        // The repairs hold the window server, not the host: they may come after the host is gone.
        main_.asyncAfter(delay, [windowServer = windowServer_, &log = log_] {
            // No display is named to unmirror from, so the delayed repairs only restore modes that
            // are too small.
            if (windowServer) repair(*windowServer, log, std::nullopt);
        });
    }
}

void VirtualDisplayHost::noteRefusal(WindowServer& windowServer)
{
    std::string reason = windowServer.virtualDisplayRefusal();
    if (reason.empty()) reason = kUnknownRefusal;
    log_.note(ConnectionLogLines::virtualDisplayRefused(reason));
}

bool VirtualDisplayHost::mirrorPhysicalDisplays(DisplayId onto)
{
    WindowServer* windowServer = windowServer_.get();
    if (!windowServer) return false;
    auto configuration = windowServer->beginConfiguration();
    if (!configuration) return false;
    bool requested = false;
    for (DisplayId id : windowServer->onlineDisplays()) {
        // Displays that already mirror something keep their source. Calling this again for the
        // same target therefore finds nothing to request and returns false, while `mirroredOnto_`
        // keeps its earlier value.
        if (id == onto || windowServer->mirrorsDisplay(id) != kNoDisplay) continue;
        configuration->mirror(id, onto);
        requested = true;
    }
    if (!requested) {
        configuration->cancel();
        return false;
    }
    if (!configuration->completeForSession()) return false;
    // Recorded only after the transaction was applied, so that `unmirror` has something to undo
    // exactly when mirroring took effect.
    mirroredOnto_ = onto;
    return true;
}

void VirtualDisplayHost::unmirror()
{
    if (!mirroredOnto_) return;
    const DisplayId taken = *mirroredOnto_;
    // Cleared before the attempt, so a failed transaction is not tried again by the next
    // `destroy`; the copy in `taken` serves the rest of the method.
    mirroredOnto_.reset();
    WindowServer* windowServer = windowServer_.get();
    if (!windowServer) return;
    auto configuration = windowServer->beginConfiguration();
    if (!configuration) return;
    bool requested = false;
    for (DisplayId id : windowServer->onlineDisplays()) {
        // Only displays that mirror the recorded one are released; one that has come to mirror
        // another display in the meantime is left as it is.
        if (windowServer->mirrorsDisplay(id) != taken) continue;
        configuration->mirror(id, kNoDisplay);
        requested = true;
    }
    if (requested) configuration->completeForSession();
    else configuration->cancel();
}

void VirtualDisplayHost::repairPhysicalDisplays(std::optional<DisplayId>, std::optional<DisplayId> unmirrorFrom)
{
    if (windowServer_) repair(*windowServer_, log_, unmirrorFrom);
}

// Static, with everything it needs passed in, so that the delayed jobs can run it without a host.
// It gathers all changes to all physical displays in one transaction, which takes effect as a
// whole or not at all as far as the log is concerned.
void VirtualDisplayHost::repair(WindowServer& windowServer, ConnectionLog& log, std::optional<DisplayId> unmirrorFrom)
{
    std::vector<DisplayId> physical = windowServer.onlineDisplays();
    // Phone and notebook displays differ in serial number but share the vendor number, so this
    // test leaves out both kinds.
    std::erase_if(physical, [&](DisplayId id) { return windowServer.vendorNumber(id) == kVendorNumber; });
    auto configuration = windowServer.beginConfiguration();
    if (!configuration) return;
    if (physical.empty()) {
        configuration->cancel();
        return;
    }
    // Written once the change took effect: a refused transaction repaired nothing.
    std::vector<std::string> lines;
    for (DisplayId d : physical) {
        // `kNoDisplay` has to be ruled out: it is also what a display that mirrors nothing
        // reports, so every such display would match and be logged as unmirrored.
        if (unmirrorFrom && *unmirrorFrom != kNoDisplay && windowServer.mirrorsDisplay(d) == *unmirrorFrom) {
            configuration->mirror(d, kNoDisplay);
            lines.push_back(ConnectionLogLines::mirrorUndone(d));
        }
        std::optional<Mode> mode = windowServer.currentMode(d);
        // Either side being too small is enough: 640 x 400 stays, 800 x 380 is repaired. Skipping
        // here leaves an unmirroring requested above in place, so one display can have both
        // changes.
        if (!mode || (mode->width >= kLeastDesktopWidth && mode->height >= kLeastDesktopHeight)) continue;
        std::optional<Mode> normal = normalMode(windowServer, d);
        if (!normal) continue;
        configuration->setMode(d, *normal);
        lines.push_back(ConnectionLogLines::modeRestored(d, mode->width, mode->height, normal->width, normal->height));
    }
    // Each requested change added one line, so no lines means an empty transaction, which is
    // cancelled.
    if (lines.empty()) {
        configuration->cancel();
        return;
    }
    if (!configuration->completeForSession()) return;
    for (const std::string& line : lines) log.note(line);
}

std::optional<WindowServer::DisplayMode> VirtualDisplayHost::normalMode(WindowServer& windowServer, DisplayId display)
{
    std::vector<Mode> usable = windowServer.modes(display);
    std::erase_if(usable, [](const Mode& m) { return !m.isUsableForDesktop || m.width < kLeastDesktopWidth; });
    // The default mode counts only if it passed the filter. With a default 512 wide, a HiDPI mode
    // 1440 wide is chosen even over a plain one 1920 wide.
    for (const Mode& m : usable) {
        if (m.isDefault) return m;
    }
    std::vector<Mode> hiDPI;
    std::copy_if(usable.begin(), usable.end(), std::back_inserter(hiDPI), [](const Mode& m) { return m.isHiDPI; });
    if (auto widest = firstBest(hiDPI, wider)) return widest;
    return firstBest(usable, wider);
}

std::optional<PixelSize> VirtualDisplayHost::selectMode(DisplayId display, std::int64_t targetWidth,
                                                        std::int64_t pixelWidth, std::int64_t pixelHeight)
{
    WindowServer* windowServer = windowServer_.get();
    if (!windowServer || pixelWidth <= 0 || pixelHeight <= 0) return std::nullopt;
    std::vector<Mode> candidates = windowServer->modes(display);
    const double aspect = static_cast<double>(pixelWidth) / static_cast<double>(pixelHeight);
    std::erase_if(candidates, [aspect](const Mode& m) {
        return !m.isHiDPI || !m.isUsableForDesktop || m.width <= 0 || m.height <= 0 || m.pixelWidth <= 0 ||
               !(std::abs(static_cast<double>(m.width) / m.height - aspect) < kAspectTolerance);
    });
    // Any target, however far out, compares without overflow.
    auto distance = [targetWidth](const Mode& m) {
        const __int128 d = static_cast<__int128>(m.width) - targetWidth;
        return d < 0 ? -d : d;
    };
    // The comparison is strict, so on a tie the mode listed first wins: a target of 735 is 65 away
    // from both 670 and 800.
    std::optional<Mode> best =
        firstBest(candidates, [&](const Mode& a, const Mode& b) { return distance(a) < distance(b); });
    if (!best || !windowServer->setMode(display, *best)) return std::nullopt;

    // Scaled down to the phone's width when the mode is wider, never up.
    std::int64_t width = best->pixelWidth;
    std::int64_t height = best->pixelHeight;
    if (pixelWidth < width) {
        // The height is scaled before `width` is overwritten, since it needs the mode's own width.
        // A mode of 1600 x 3556 pixels on a phone 1080 wide gives 3556 * 1080 / 1600 = 2400 and
        // then 1080.
        height = height * pixelWidth / width;
        width = pixelWidth;
    }
    // Clearing the lowest bit rounds down to an even number: 1179 becomes 1178.
    return PixelSize{static_cast<int>(width & ~std::int64_t{1}), static_cast<int>(height & ~std::int64_t{1})};
}

void VirtualDisplayHost::place(DisplayId display, const PhonePlacement& next)
{
    WindowServer* windowServer = windowServer_.get();
    if (!windowServer) return;
    const std::vector<DisplayInfo> displays = PhysicalDisplays(windowServer_, powerSources_).list();
    std::optional<DisplayInfo> target = DisplayLayout::display(next, displays);
    if (!target) return;
    std::optional<Rect> own = windowServer->bounds(display);
    if (!own) return;
    const Rect& r = target->bounds;
    const ClosedRange span = DisplayLayout::edgeSpan(r, next.edge);
    // `along` is a share of the edge. On a span from 0 to 1080 with `along` 0.25, c is 270, and a
    // display 400 high beside it starts at y = 70.
    const double c = span.lower + next.along * (span.upper - span.lower);
    const double w = own->width;
    const double h = own->height;
    double x = 0;
    double y = 0;
    // y grows downwards. At the left and top the display's own size is subtracted so that its far
    // side touches the edge; at the right and bottom its origin lies on the edge itself.
    switch (next.edge) {
    case Edge::left: x = r.minX() - w, y = c - h / 2; break;
    case Edge::right: x = r.maxX(), y = c - h / 2; break;
    case Edge::top: x = c - w / 2, y = r.minY() - h; break;
    case Edge::bottom: x = c - w / 2, y = r.maxY(); break;
    }

    auto configuration = windowServer->beginConfiguration();
    if (!configuration) return;
    std::optional<std::int32_t> originX = truncatedInt32(x);
    std::optional<std::int32_t> originY = truncatedInt32(y);
    // The transaction is already open at this point, so giving up means cancelling it.
    if (!originX || !originY) {
        configuration->cancel();
        return;
    }
    configuration->setOrigin(display, *originX, *originY);
    configuration->completeForSession();
}

std::vector<DisplayId> VirtualDisplayHost::onlineDisplays() const
{
    return windowServer_ ? windowServer_->onlineDisplays() : std::vector<DisplayId>{};
}

}  // namespace quarn
