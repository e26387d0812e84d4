#include "platform/sim/SimWindowServer.hpp"

#include <algorithm>
#include <cstdio>

namespace quarn::sim {

namespace {

constexpr double kDefaultRefreshRate = 60;

}  // namespace

// Collects requests; they take effect together at completion.
class SimWindowServer::SimConfiguration final : public WindowServer::Configuration {
public:
    explicit SimConfiguration(SimWindowServer& server) : server_(server) {}

    ~SimConfiguration() override
    {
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
        if (ended_) return false;
        ended_ = true;
        std::lock_guard lock(server_.mutex_);
        ++server_.counts_.completed;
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

Rect SimWindowServer::Entry::bounds() const
{
    if (modes.empty()) return {origin.x, origin.y, 0, 0};
    const DisplayMode& mode = modes[current];
    return {origin.x, origin.y, static_cast<double>(mode.width), static_cast<double>(mode.height)};
}

SimWindowServer::Entry* SimWindowServer::find(std::vector<Entry>& displays, DisplayId id)
{
    auto it = std::find_if(displays.begin(), displays.end(), [id](const Entry& e) { return e.id == id && e.online; });
    return it == displays.end() ? nullptr : &*it;
}

void SimWindowServer::placeBesideOthers(std::vector<Entry>& displays, Entry& entry)
{
    double right = 0;
    bool any = false;
    for (const Entry& e : displays) {
        if (&e == &entry || !e.online) continue;
        right = any ? std::max(right, e.bounds().maxX()) : e.bounds().maxX();
        any = true;
    }
    entry.origin = {right, 0};
}

DisplayId SimWindowServer::addDisplay(DisplaySpec spec, std::vector<DisplayMode> modes)
{
    std::lock_guard lock(mutex_);
    Entry entry;
    entry.id = nextId_++;
    entry.uuid = std::move(spec.uuid);
    entry.origin = {spec.bounds.x, spec.bounds.y};
    entry.isBuiltIn = spec.isBuiltIn;
    entry.vendorNumber = spec.vendorNumber;
    entry.modes = std::move(modes);
    if (entry.modes.empty()) {
        const int w = static_cast<int>(spec.bounds.width);
        const int h = static_cast<int>(spec.bounds.height);
        entry.modes.push_back({0, w, h, w, h, kDefaultRefreshRate, false, true, true});
    } else {
        auto sized = std::find_if(entry.modes.begin(), entry.modes.end(), [&](const DisplayMode& m) {
            return m.width == spec.bounds.width && m.height == spec.bounds.height;
        });
        entry.current = sized == entry.modes.end() ? 0 : static_cast<std::size_t>(sized - entry.modes.begin());
    }
    for (std::size_t i = 0; i < entry.modes.size(); ++i) entry.modes[i].id = i + 1;
    entry.online = true;
    if (mainId_ == kNoDisplay) mainId_ = entry.id;
    displays_.push_back(std::move(entry));
    return displays_.back().id;
}

void SimWindowServer::removeDisplay(DisplayId id)
{
    std::lock_guard lock(mutex_);
    remove(id);
}

void SimWindowServer::remove(DisplayId id)
{
    std::erase_if(displays_, [id](const Entry& e) { return e.id == id; });
    for (Entry& e : displays_) {
        if (e.mirrors != id) continue;
        e.mirrors = kNoDisplay;
        placeBesideOthers(displays_, e);
    }
    if (mainId_ == id) {
        auto first = std::find_if(displays_.begin(), displays_.end(), [](const Entry& e) { return e.online; });
        mainId_ = first == displays_.end() ? kNoDisplay : first->id;
    }
    keepMainAtOrigin(displays_);
}

void SimWindowServer::setMainDisplay(DisplayId id)
{
    std::lock_guard lock(mutex_);
    if (find(displays_, id)) mainId_ = id;
}

std::optional<WindowServer::VirtualDisplayDescriptor> SimWindowServer::virtualDisplayDescriptor(DisplayId id)
{
    std::lock_guard lock(mutex_);
    auto it = std::find_if(displays_.begin(), displays_.end(), [id](const Entry& e) { return e.id == id; });
    return it == displays_.end() ? std::nullopt : it->virtualDescriptor;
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
    for (const Entry& e : displays_) {
        if (e.online) result.push_back({e.id, e.uuid, e.bounds(), e.id == mainId_, e.isBuiltIn, e.vendorNumber});
    }
    return result;
}

std::vector<DisplayId> SimWindowServer::onlineDisplays()
{
    std::lock_guard lock(mutex_);
    std::vector<DisplayId> result;
    for (const Entry& e : displays_) {
        if (e.online) result.push_back(e.id);
    }
    return result;
}

DisplayId SimWindowServer::mainDisplay()
{
    std::lock_guard lock(mutex_);
    return mainId_;
}

DisplayId SimWindowServer::mirrorsDisplay(DisplayId display)
{
    std::lock_guard lock(mutex_);
    Entry* e = find(displays_, display);
    return e ? e->mirrors : kNoDisplay;
}

std::uint32_t SimWindowServer::vendorNumber(DisplayId display)
{
    std::lock_guard lock(mutex_);
    Entry* e = find(displays_, display);
    return e ? e->vendorNumber : 0;
}

std::optional<Rect> SimWindowServer::bounds(DisplayId display)
{
    std::lock_guard lock(mutex_);
    Entry* e = find(displays_, display);
    return e ? std::optional(e->bounds()) : std::nullopt;
}

std::optional<WindowServer::DisplayMode> SimWindowServer::currentMode(DisplayId display)
{
    std::lock_guard lock(mutex_);
    Entry* e = find(displays_, display);
    return e ? std::optional(e->modes[e->current]) : std::nullopt;
}

std::vector<WindowServer::DisplayMode> SimWindowServer::modes(DisplayId display)
{
    std::lock_guard lock(mutex_);
    Entry* e = find(displays_, display);
    return e ? e->modes : std::vector<DisplayMode>{};
}

bool SimWindowServer::setMode(DisplayId display, const DisplayMode& mode)
{
    std::lock_guard lock(mutex_);
    return apply({{Request::Kind::mode, display, kNoDisplay, mode, {}}});
}

std::unique_ptr<WindowServer::Configuration> SimWindowServer::beginConfiguration()
{
    std::lock_guard lock(mutex_);
    if (!configurationsAllowed_) return nullptr;
    return std::make_unique<SimConfiguration>(*this);
}

std::optional<DisplayId> SimWindowServer::createVirtualDisplay(const VirtualDisplayDescriptor& descriptor)
{
    std::lock_guard lock(mutex_);
    if (refusesVirtualDisplays_ || descriptor.maxPixelsWide == 0 || descriptor.maxPixelsHigh == 0) return std::nullopt;
    Entry entry;
    entry.id = nextId_++;
    char uuid[37];
    std::snprintf(uuid, sizeof uuid, "%08X-%04X-%04X-8000-%012X", descriptor.vendorNumber,
                  descriptor.productNumber & 0xFFFF, 0x4000 | (descriptor.serialNumber & 0x0FFF), entry.id);
    entry.uuid = uuid;
    entry.vendorNumber = descriptor.vendorNumber;
    entry.virtualDescriptor = descriptor;
    displays_.push_back(std::move(entry));
    return displays_.back().id;
}

bool SimWindowServer::applyVirtualDisplaySettings(DisplayId display, const VirtualDisplaySettings& settings)
{
    std::lock_guard lock(mutex_);
    auto it = std::find_if(displays_.begin(), displays_.end(),
                           [display](const Entry& e) { return e.id == display && e.virtualDescriptor; });
    if (it == displays_.end() || settings.modes.empty()) return false;
    const VirtualDisplayDescriptor& limits = *it->virtualDescriptor;
    const std::int64_t scale = settings.hiDPI ? 2 : 1;
    std::vector<DisplayMode> scaled;
    std::vector<DisplayMode> duplicates;
    for (const VirtualDisplayMode& m : settings.modes) {
        if (m.width <= 0 || m.height <= 0 || scale * m.width > limits.maxPixelsWide ||
            scale * m.height > limits.maxPixelsHigh) {
            return false;
        }
        const int pixelWidth = static_cast<int>(scale * m.width);
        const int pixelHeight = static_cast<int>(scale * m.height);
        scaled.push_back({0, m.width, m.height, pixelWidth, pixelHeight, m.refreshRate, settings.hiDPI, false, true});
        if (settings.hiDPI) duplicates.push_back({0, m.width, m.height, m.width, m.height, m.refreshRate, false, false, true});
    }
    scaled.insert(scaled.end(), duplicates.begin(), duplicates.end());
    for (std::size_t i = 0; i < scaled.size(); ++i) scaled[i].id = i + 1;
    it->modes = std::move(scaled);
    it->current = 0;
    if (!it->online) {
        it->online = true;
        placeBesideOthers(displays_, *it);
        if (mainId_ == kNoDisplay) mainId_ = it->id;
        keepMainAtOrigin(displays_);
    }
    return true;
}

void SimWindowServer::destroyVirtualDisplay(DisplayId display)
{
    std::lock_guard lock(mutex_);
    auto it = std::find_if(displays_.begin(), displays_.end(),
                           [display](const Entry& e) { return e.id == display && e.virtualDescriptor; });
    if (it != displays_.end()) remove(display);
}

void SimWindowServer::keepMainAtOrigin(std::vector<Entry>& displays) const
{
    Entry* main = find(displays, mainId_);
    if (!main) return;
    const Point shift = main->origin;
    for (Entry& e : displays) {
        e.origin.x -= shift.x;
        e.origin.y -= shift.y;
    }
}

bool SimWindowServer::apply(const std::vector<Request>& requests)
{
    std::vector<Entry> next = displays_;
    for (const Request& r : requests) {
        Entry* d = find(next, r.display);
        if (!d) return false;
        switch (r.kind) {
        case Request::Kind::mirror: {
            if (r.master == kNoDisplay) {
                if (d->mirrors == kNoDisplay) break;
                d->mirrors = kNoDisplay;
                placeBesideOthers(next, *d);
                break;
            }
            Entry* master = find(next, r.master);
            if (!master) return false;
            if (master->mirrors != kNoDisplay) master = find(next, master->mirrors);
            if (!master || master->id == d->id) return false;
            d->mirrors = master->id;
            d->origin = master->origin;
            for (Entry& e : next) {
                if (e.mirrors != d->id) continue;
                e.mirrors = master->id;
                e.origin = master->origin;
            }
            break;
        }
        case Request::Kind::mode: {
            auto mode = std::find(d->modes.begin(), d->modes.end(), r.mode);
            if (mode == d->modes.end()) return false;
            d->current = static_cast<std::size_t>(mode - d->modes.begin());
            break;
        }
        case Request::Kind::origin:
            if (d->mirrors != kNoDisplay) return false;
            d->origin = r.origin;
            for (Entry& e : next) {
                if (e.mirrors == d->id) e.origin = r.origin;
            }
            break;
        }
    }
    keepMainAtOrigin(next);
    displays_ = std::move(next);
    return true;
}

}  // namespace quarn::sim
