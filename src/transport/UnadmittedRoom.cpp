#include "transport/UnadmittedRoom.hpp"

#include "transport/net/Endpoint.hpp"

#include <algorithm>
#include <tuple>

namespace quarn {

namespace {

constexpr const char* kMappedIpv4Prefix = "::ffff:";

// Peers are closed a tier at a time: every other peer before one being asked about, and those
// before a remembered phone.
constexpr int kTiers = 3;

int tierOf(UnadmittedRoom::Standing standing)
{
    switch (standing) {
    case UnadmittedRoom::Standing::asking: return 1;
    case UnadmittedRoom::Standing::remembered: return 2;
    default: return 0;
    }
}

}  // namespace

UnadmittedRoom::UnadmittedRoom(std::size_t places)
    : places_(places), placesPerSource_(std::max<std::size_t>(1, places / 2))
{}

UnadmittedRoom::Standing UnadmittedRoom::standingOf(bool remembered, bool asking, SecureLink::Progress progress)
{
    if (remembered) return Standing::remembered;
    if (asking) return Standing::asking;
    switch (progress) {
    case SecureLink::Progress::silent: return Standing::silent;
    case SecureLink::Progress::started: return Standing::handshaking;
    case SecureLink::Progress::answered: return Standing::answered;
    case SecureLink::Progress::secured: break;
    }
    return Standing::secured;
}

std::string UnadmittedRoom::sourceOf(const std::optional<Endpoint>& remote)
{
    if (!remote) return {};
    const std::string& host = remote->host;
    const std::string_view mapped = kMappedIpv4Prefix;
    if (host.starts_with(mapped) && host.find('.', mapped.size()) != std::string::npos) {
        return host.substr(mapped.size());
    }
    return host;
}

std::vector<int> UnadmittedRoom::arrive(int id, const std::string& source, const StandingOf& standingOf)
{
    // Each peer's standing is asked once per arrival.
    std::vector<Entry> entries;
    entries.reserve(sources_.size());
    for (const auto& [peer, from] : sources_) entries.push_back({peer, &from, standingOf(peer)});

    std::vector<int> closed;
    auto close = [&](const Entry* victim) {
        closed.push_back(victim->id);
        entries.erase(entries.begin() + (victim - entries.data()));
    };
    auto held = held_.find(source);
    const bool othersHold = held_.size() > (held == held_.end() ? 0 : 1);
    if (held != held_.end() && held->second >= placesPerSource_ && othersHold) {
        if (const Entry* own = leastFar(entries, &held->first, 0)) close(own);
    }
    while (!entries.empty() && entries.size() + 1 > places_) {
        const Entry* victim = chooseToClose(entries, source);
        if (!victim) break;
        close(victim);
    }
    // `entries` points into the maps: they change only now.
    for (int victim : closed) leave(victim);
    sources_[id] = source;
    ++held_[source];
    return closed;
}

void UnadmittedRoom::leave(int id)
{
    auto it = sources_.find(id);
    if (it == sources_.end()) return;
    auto held = held_.find(it->second);
    if (--held->second == 0) held_.erase(held);
    sources_.erase(it);
}

const UnadmittedRoom::Entry* UnadmittedRoom::leastFar(const std::vector<Entry>& entries, const std::string* source,
                                                      int tier)
{
    const Entry* best = nullptr;
    for (const Entry& entry : entries) {
        if ((source && *entry.source != *source) || tierOf(entry.standing) != tier) continue;
        // Oldest first: among equals the first found stays.
        if (!best || entry.standing < best->standing) best = &entry;
    }
    return best;
}

const UnadmittedRoom::Entry* UnadmittedRoom::chooseToClose(const std::vector<Entry>& entries,
                                                           const std::string& arriving) const
{
    for (int tier = 0; tier < kTiers; ++tier) {
        // The address holding the most places gives one up; among equals the newcomer's, then
        // the one whose peer has got least far, then the one whose peer is oldest.
        const Entry* chosen = nullptr;
        std::tuple<long, Standing, int> chosenRank{};
        for (const auto& held : held_) {
            const std::string& source = held.first;
            const Entry* candidate = leastFar(entries, &source, tier);
            if (!candidate) continue;
            // Places held now, the newcomer's among them (so among equals its own address gives
            // one up); those closed at this arrival no longer count.
            const long heldNow = std::count_if(entries.begin(), entries.end(),
                                               [&](const Entry& entry) { return *entry.source == source; }) +
                                 (source == arriving ? 1 : 0);
            const std::tuple<long, Standing, int> rank{-heldNow, candidate->standing, candidate->id};
            if (!chosen || rank < chosenRank) {
                chosen = candidate;
                chosenRank = rank;
            }
        }
        if (chosen) return chosen;
    }
    return nullptr;
}

}  // namespace quarn
