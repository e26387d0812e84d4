#include "transport/UnadmittedRoom.hpp"

#include "transport/net/Endpoint.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>
#include <tuple>
#include <unordered_map>

namespace quarn {

namespace {

// Peers are closed a tier at a time: every other peer before one being asked about, and those
// before a remembered phone.
constexpr int kTiers = 3;
// A host on a LAN is given a whole /64 and may use any address in it.
constexpr std::size_t kIpv6SourcePrefixBytes = 8;
constexpr const char* kIpv6SourceSuffix = "/64";

int tierOf(UnadmittedRoom::Standing standing)
{
    switch (standing) {
    case UnadmittedRoom::Standing::asking: return 1;
    case UnadmittedRoom::Standing::remembered: return 2;
    default: return 0;
    }
}

// Which of two peers goes first: one past its grace, then the one that has got least far, then
// the older. Among newcomers only the older goes first: how far one has got within its first
// round trip says nothing yet, and a phone a round trip away has always got least far.
auto closingOrder(const auto& entry)
{
    return std::tuple(entry.newcomer, entry.newcomer ? UnadmittedRoom::Standing::silent : entry.standing, entry.id);
}

}  // namespace

std::size_t UnadmittedRoom::placesFor(std::uint64_t descriptors)
{
    const std::uint64_t spare = descriptors > kDescriptorsForTheRest ? descriptors - kDescriptorsForTheRest : 0;
    return static_cast<std::size_t>(std::clamp<std::uint64_t>(spare / 2, kFewestPlaces, kMostPlaces));
}

UnadmittedRoom::UnadmittedRoom(std::size_t places)
    : capacity_(places), placesPerSource_(std::max<std::size_t>(1, places / 2))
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
    const std::size_t scopeAt = host.find('%');
    const std::string address = host.substr(0, scopeAt);
    in6_addr v6{};
    if (::inet_pton(AF_INET6, address.c_str(), &v6) != 1) return host;
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
        char v4[INET_ADDRSTRLEN];
        if (::inet_ntop(AF_INET, &v6.s6_addr[12], v4, sizeof v4)) return v4;
        return host;
    }
    std::memset(&v6.s6_addr[kIpv6SourcePrefixBytes], 0, sizeof v6.s6_addr - kIpv6SourcePrefixBytes);
    char prefix[INET6_ADDRSTRLEN];
    if (!::inet_ntop(AF_INET6, &v6, prefix, sizeof prefix)) return host;
    return prefix + std::string(kIpv6SourceSuffix) + (scopeAt == std::string::npos ? "" : host.substr(scopeAt));
}

std::vector<int> UnadmittedRoom::arrive(int id, const std::string& source, double now, const StandingOf& standingOf)
{
    // Each peer's standing is asked once per arrival.
    std::vector<Entry> entries;
    entries.reserve(places_.size());
    for (const auto& [peer, place] : places_) {
        entries.push_back(
            {peer, &place.source->first, standingOf(peer), now - place.arrivedAt < kNewcomerGraceSeconds});
    }

    std::vector<int> closed;
    auto close = [&](const Entry* victim) {
        closed.push_back(victim->id);
        entries.erase(entries.begin() + (victim - entries.data()));
    };
    auto held = held_.find(source);
    const std::string* arriving = held == held_.end() ? nullptr : &held->first;
    const bool othersHold = held_.size() > (arriving ? 1 : 0);
    if (arriving && held->second >= placesPerSource_ && othersHold) {
        if (const Entry* own = leastFar(entries, arriving, 0)) close(own);
    }
    while (!entries.empty() && entries.size() + 1 > capacity_) {
        const Entry* victim = chooseToClose(entries, arriving);
        if (!victim) break;
        close(victim);
    }
    // `entries` points into the maps: they change only now.
    for (int victim : closed) leave(victim);
    auto [holding, added] = held_.try_emplace(source, 0);
    ++holding->second;
    places_[id] = Place{holding, now};
    return closed;
}

void UnadmittedRoom::leave(int id)
{
    auto it = places_.find(id);
    if (it == places_.end()) return;
    if (--it->second.source->second == 0) held_.erase(it->second.source);
    places_.erase(it);
}

const UnadmittedRoom::Entry* UnadmittedRoom::leastFar(const std::vector<Entry>& entries, const std::string* source,
                                                      int tier)
{
    const Entry* best = nullptr;
    for (const Entry& entry : entries) {
        if (entry.source != source || tierOf(entry.standing) != tier) continue;
        if (!best || closingOrder(entry) < closingOrder(*best)) best = &entry;
    }
    return best;
}

const UnadmittedRoom::Entry* UnadmittedRoom::chooseToClose(const std::vector<Entry>& entries,
                                                           const std::string* arriving)
{
    // Per source: the places it holds now (those closed at this arrival no longer count; the
    // newcomer's do, so among equals its own source gives one up) and its peer to go first.
    struct Tally {
        long held = 0;
        const Entry* first = nullptr;
    };
    for (int tier = 0; tier < kTiers; ++tier) {
        std::unordered_map<const std::string*, Tally> tallies;
        if (arriving) tallies[arriving].held = 1;
        for (const Entry& entry : entries) {
            Tally& tally = tallies[entry.source];
            ++tally.held;
            if (tierOf(entry.standing) != tier) continue;
            if (!tally.first || closingOrder(entry) < closingOrder(*tally.first)) tally.first = &entry;
        }
        // The source holding the most places gives one up; among equals the one whose peer is
        // past its grace, has got least far, is oldest.
        const Entry* chosen = nullptr;
        std::tuple<long, bool, Standing, int> chosenRank{};
        for (const auto& [source, tally] : tallies) {
            if (!tally.first) continue;
            const auto rank = std::tuple_cat(std::tuple(-tally.held), closingOrder(*tally.first));
            if (!chosen || rank < chosenRank) {
                chosen = tally.first;
                chosenRank = rank;
            }
        }
        if (chosen) return chosen;
    }
    return nullptr;
}

}  // namespace quarn
