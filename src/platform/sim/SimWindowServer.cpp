/*
 * Simulates a window server over one DisplayArrangement, which holds the online displays, and an
 * identity map, which also holds virtual displays still waiting for settings. A virtual display
 * goes through createVirtualDisplay, then applyVirtualDisplaySettings, which puts it in the
 * arrangement. Mode, mirror and origin changes reach the arrangement as requests, either singly
 * from setMode or gathered in a transaction. Public methods take the mutex, and the private
 * helpers rely on it being held.
 */
#include "platform/sim/SimWindowServer.hpp"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace quarn::sim {

namespace {

using Request = DisplayArrangement::Request;

constexpr double kDefaultRefreshRate = 60;
// Scaled sizes are checked against this in 64 bits, so narrowing them to int loses nothing.
constexpr std::int64_t kMaxPixels = std::numeric_limits<int>::max();

}  // namespace

// Collects requests; they take effect together at completion.
class SimWindowServer::SimConfiguration final : public WindowServer::Configuration {
public:
    // Keeps a reference, so the server must outlive the transaction.
    explicit SimConfiguration(SimWindowServer& server) : server_(server) {}

    ~SimConfiguration() override
    {
        // Dropping an unfinished transaction counts as one cancellation; after an explicit end,
        // nothing more is counted.
        if (!ended_) cancel();
    }

    void mirror(DisplayId display, DisplayId master) override
    {
        requests_.push_back({Request::Kind::mirror, display, master, {}, {}});
    }

    void setMode(DisplayId display, const DisplayMode& mode) override
    {
        requests_.push_back({Request::Kind::mode, display, kNoDisplay, mode, {}});
    }

    void setOrigin(DisplayId display, std::int32_t x, std::int32_t y) override
    {
        requests_.push_back({Request::Kind::origin, display, kNoDisplay, {}, {double(x), double(y)}});
    }

    bool completeForSession() override
    {
        // A transaction ends once: completing it again, or after a cancel, fails without touching
        // the counts or the displays.
        if (ended_) return false;
        ended_ = true;
        std::lock_guard lock(server_.mutex_);
        ++server_.counts_.completed;
        // An empty completion raises both completed and emptyCompletions, and still reports
        // success.
        if (requests_.empty()) {
            ++server_.counts_.emptyCompletions;
            return true;
        }
        return server_.apply(requests_);
    }

    void cancel() override
    {
        if (ended_) return;
        ended_ = true;
        std::lock_guard lock(server_.mutex_);
        ++server_.counts_.cancelled;
    }

private:
    SimWindowServer& server_;
    std::vector<Request> requests_;
    bool ended_ = false;
};

DisplayId SimWindowServer::addDisplay(DisplayAttributes attributes, std::vector<DisplayMode> modes)
{
    std::lock_guard lock(mutex_);
    DisplayArrangement::Entry entry;
    entry.id = nextId_++;
    entry.origin = {attributes.bounds.x, attributes.bounds.y};
    entry.modes = std::move(modes);
    if (entry.modes.empty()) {
        const int w = static_cast<int>(attributes.bounds.width);
        const int h = static_cast<int>(attributes.bounds.height);
        entry.modes.push_back({0, w, h, w, h, kDefaultRefreshRate, false, true, true});
    } else {
        // Only the origin is taken from the bounds directly; their size merely picks the starting
        // mode. With modes 800x600 and 1024x768 and bounds of 1024x768, current becomes 1; with
        // bounds of 640x480 nothing matches and it becomes 0.
        auto sized = std::find_if(entry.modes.begin(), entry.modes.end(), [&](const DisplayMode& m) {
            return m.width == attributes.bounds.width && m.height == attributes.bounds.height;
        });
        entry.current = sized == entry.modes.end() ? 0 : static_cast<std::size_t>(sized - entry.modes.begin());
    }
    identities_[entry.id] = {std::move(attributes.uuid), attributes.isBuiltIn, attributes.vendorNumber, std::nullopt};
    const DisplayId id = entry.id;
    comeOnline(std::move(entry));
    return id;
}

void SimWindowServer::comeOnline(DisplayArrangement::Entry entry)
{
    // Ids are the position plus one, whatever the caller supplied, so they are unique within the
    // display and never 0.
    for (std::size_t i = 0; i < entry.modes.size(); ++i) entry.modes[i].id = i + 1;
    arrangement_.displays.push_back(std::move(entry));
    if (arrangement_.main == kNoDisplay) arrangement_.main = arrangement_.displays.back().id;
}

void SimWindowServer::removeDisplay(DisplayId id)
{
    std::lock_guard lock(mutex_);
    remove(id);
}

// Shared by removeDisplay and destroyVirtualDisplay. An id that is not online, such as a virtual
// display without settings, loses its identity but has no bounds, so no windows are carried.
void SimWindowServer::remove(DisplayId id)
{
    identities_.erase(id);
    const DisplayArrangement::Entry* leaving = arrangement_.find(id);
    // Copied now because erasing from the vector below invalidates the pointer.
    const std::optional<Rect> gone = leaving ? std::optional(leaving->bounds()) : std::nullopt;
    auto& displays = arrangement_.displays;
    std::erase_if(displays, [id](const auto& e) { return e.id == id; });
    // Mirrors of the departed display must be released, or they would refer to an id that no
    // longer exists.
    for (auto& e : displays) {
        if (e.mirrors == id) arrangement_.stopMirroring(e);
    }
    if (arrangement_.main == id) arrangement_.main = displays.empty() ? kNoDisplay : displays.front().id;
    arrangement_.keepMainAtOrigin();
    // Looked up after the main display was chosen and the arrangement adjusted, so windows are
    // carried to its final bounds. When the last display goes there is no main one, and the
    // windows stay put.
    const DisplayArrangement::Entry* main = arrangement_.find(arrangement_.main);
    if (desktop_ && gone && main) desktop_->carryWindows(*gone, main->bounds());
}

void SimWindowServer::setMainDisplay(DisplayId id)
{
    std::lock_guard lock(mutex_);
    if (arrangement_.find(id)) arrangement_.main = id;
}

std::vector<WindowServer::VirtualDisplayDescriptor> SimWindowServer::virtualDisplayRequests()
{
    std::lock_guard lock(mutex_);
    return virtualDisplayRequests_;
}

void SimWindowServer::setConfigurationsAllowed(bool allowed)
{
    std::lock_guard lock(mutex_);
    configurationsAllowed_ = allowed;
}

void SimWindowServer::setRefusesVirtualDisplays(bool refuses)
{
    std::lock_guard lock(mutex_);
    refusesVirtualDisplays_ = refuses;
}

SimWindowServer::TransactionCounts SimWindowServer::transactionCounts()
{
    std::lock_guard lock(mutex_);
    return counts_;
}

std::vector<WindowServer::Display> SimWindowServer::activeDisplays()
{
    std::lock_guard lock(mutex_);
    std::vector<Display> result;
    for (const auto& e : arrangement_.displays) {
        // Each online display got its identity before it came online, so this lookup doesn't
        // insert an empty one.
        const Identity& identity = identities_[e.id];
        result.push_back(
            {e.id, identity.uuid, e.bounds(), e.id == arrangement_.main, identity.isBuiltIn, identity.vendorNumber});
    }
    return result;
}

std::vector<DisplayId> SimWindowServer::onlineDisplays()
{
    std::lock_guard lock(mutex_);
    std::vector<DisplayId> result;
    for (const auto& e : arrangement_.displays) result.push_back(e.id);
    return result;
}

DisplayId SimWindowServer::mainDisplay()
{
    std::lock_guard lock(mutex_);
    return arrangement_.main;
}

DisplayId SimWindowServer::mirrorsDisplay(DisplayId display)
{
    std::lock_guard lock(mutex_);
    auto* e = arrangement_.find(display);
    return e ? e->mirrors : kNoDisplay;
}

std::uint32_t SimWindowServer::vendorNumber(DisplayId display)
{
    std::lock_guard lock(mutex_);
    // The arrangement is asked first, since indexing the map with an unknown id would insert an
    // identity. A virtual display still without settings gives 0 as well.
    return arrangement_.find(display) ? identities_[display].vendorNumber : 0;
}

std::optional<Rect> SimWindowServer::bounds(DisplayId display)
{
    std::lock_guard lock(mutex_);
    auto* e = arrangement_.find(display);
    return e ? std::optional(e->bounds()) : std::nullopt;
}

std::optional<WindowServer::DisplayMode> SimWindowServer::currentMode(DisplayId display)
{
    std::lock_guard lock(mutex_);
    auto* e = arrangement_.find(display);
    // Indexing relies on an online display having at least one mode: addDisplay makes up a default
    // one, and empty virtual settings are refused.
    return e ? std::optional(e->modes[e->current]) : std::nullopt;
}

std::vector<WindowServer::DisplayMode> SimWindowServer::modes(DisplayId display)
{
    std::lock_guard lock(mutex_);
    auto* e = arrangement_.find(display);
    return e ? e->modes : std::vector<DisplayMode>{};
}

bool SimWindowServer::setMode(DisplayId display, const DisplayMode& mode)
{
    std::lock_guard lock(mutex_);
    // A one-request batch goes through the same rules as a transaction, but is not counted as one
    // and works even while configurations are disallowed.
    return apply({{Request::Kind::mode, display, kNoDisplay, mode, {}}});
}

std::unique_ptr<WindowServer::Configuration> SimWindowServer::beginConfiguration()
{
    std::lock_guard lock(mutex_);
    // Checked only here, so a transaction already begun can still complete after configurations
    // are disallowed.
    if (!configurationsAllowed_) return nullptr;
    return std::make_unique<SimConfiguration>(*this);
}

// Call with mutex_ held; locking it again here would deadlock, as it is not recursive.
bool SimWindowServer::apply(const std::vector<Request>& requests)
{
    return arrangement_.apply(requests);
}

std::optional<DisplayId> SimWindowServer::createVirtualDisplay(const VirtualDisplayDescriptor& descriptor)
{
    std::lock_guard lock(mutex_);
    // Recorded before the checks, so refused requests show up too.
    virtualDisplayRequests_.push_back(descriptor);
    refusal_.clear();
    if (refusesVirtualDisplays_) {
        refusal_ = "the simulated window server refuses virtual displays";
        return std::nullopt;
    }
    if (descriptor.maxPixelsWide == 0 || descriptor.maxPixelsHigh == 0) {
        refusal_ = "the display has no size";
        return std::nullopt;
    }
    const DisplayId id = nextId_++;
    // Room for the 36 characters of a UUID and the terminating null.
    char uuid[37];
    // The masks keep each group at its width. Vendor 0x1234, product 0x10005, serial 0x1234 and id
    // 3 give 00001234-0005-4234-8000-000000000003. The id at the end tells displays with equal
    // descriptors apart.
    std::snprintf(uuid, sizeof uuid, "%08X-%04X-%04X-8000-%012X", descriptor.vendorNumber,
                  descriptor.productNumber & 0xFFFF, 0x4000 | (descriptor.serialNumber & 0x0FFF), id);
    // Only the identity is stored, so the display stays offline until its settings are applied.
    // The descriptor is kept as the limit for those settings and as the mark of a virtual display.
    identities_[id] = {std::string(uuid), false, descriptor.vendorNumber, descriptor};
    return id;
}

bool SimWindowServer::applyVirtualDisplaySettings(DisplayId display, const VirtualDisplaySettings& settings)
{
    std::lock_guard lock(mutex_);
    // Set up front so that each early return below leaves a reason; cleared once all modes have
    // passed.
    refusal_ = "the display's settings do not fit it";
    auto identity = identities_.find(display);
    if (identity == identities_.end() || !identity->second.virtualDescriptor || settings.modes.empty()) return false;
    const VirtualDisplayDescriptor& limits = *identity->second.virtualDescriptor;
    const std::int64_t scale = settings.hiDPI ? 2 : 1;
    std::vector<DisplayMode> scaled;
    std::vector<DisplayMode> duplicates;
    for (const VirtualDisplayMode& m : settings.modes) {
        // The limits apply to pixels, not points: with a maximum width of 2000, a HiDPI mode 1000
        // points wide fits, while 1001 needs 2002 and is refused. One bad mode refuses the whole
        // set, and the display keeps what it had.
        if (m.width <= 0 || m.height <= 0 || scale * m.width > limits.maxPixelsWide ||
            scale * m.height > limits.maxPixelsHigh || scale * m.width > kMaxPixels || scale * m.height > kMaxPixels) {
            return false;
        }
        const int pixelWidth = static_cast<int>(scale * m.width);
        const int pixelHeight = static_cast<int>(scale * m.height);
        scaled.push_back({0, m.width, m.height, pixelWidth, pixelHeight, m.refreshRate, settings.hiDPI, false, true});
        if (settings.hiDPI) {
            duplicates.push_back({0, m.width, m.height, m.width, m.height, m.refreshRate, false, false, true});
        }
    }
    // Duplicates follow all the scaled modes: HiDPI modes A and B get ids 1 and 2, and their
    // low-resolution twins 3 and 4.
    scaled.insert(scaled.end(), duplicates.begin(), duplicates.end());
    refusal_.clear();
    // New settings for an online display replace its modes in place and restart it in the first
    // one; its entry, and so its place in the list, stays.
    if (auto* online = arrangement_.find(display)) {
        online->modes = std::move(scaled);
        online->current = 0;
        for (std::size_t i = 0; i < online->modes.size(); ++i) online->modes[i].id = i + 1;
        return true;
    }
    DisplayArrangement::Entry entry;
    entry.id = display;
    entry.modes = std::move(scaled);
    comeOnline(std::move(entry));
    // comeOnline appended the entry, so back() is the new display; it has to be in the list before
    // it can be placed.
    arrangement_.placeBesideOthers(arrangement_.displays.back());
    arrangement_.keepMainAtOrigin();
    return true;
}

void SimWindowServer::destroyVirtualDisplay(DisplayId display)
{
    std::lock_guard lock(mutex_);
    auto identity = identities_.find(display);
    // Physical displays have no descriptor, so they can't be removed this way.
    if (identity != identities_.end() && identity->second.virtualDescriptor) remove(display);
}

std::string SimWindowServer::virtualDisplayRefusal()
{
    std::lock_guard lock(mutex_);
    return refusal_;
}

}  // namespace quarn::sim
