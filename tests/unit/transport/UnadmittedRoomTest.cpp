/*
 * Drives a room of connections that are not admitted yet and checks whom each arrival closes. The
 * tests number the peers, pass in the time, and keep each peer's standing in a map that the room
 * asks through a callback, so no network or waiting is involved. Tables of arrivals pin the rules
 * one at a time, and the last test sets crowds against one slow phone to see them work together.
 * Peers returned by arrive have already lost their places, so the tests only drop them from their
 * own records.
 */
#include "transport/UnadmittedRoom.hpp"

#include "transport/net/Endpoint.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quarn {
namespace {

using Standing = UnadmittedRoom::Standing;

const std::string kChurner = "192.168.1.30";
const std::string kOtherChurner = "192.168.1.31";
const std::string kPhoneHost = "192.168.1.20";
const std::string kUsbBridge = "127.0.0.1";

// One connection arriving, how far it gets before the next arrives, whom its arrival closes
// (peers are numbered from 1 in order of arrival), and how long after the arrival before it
// comes (by default long enough for every peer to be past its first round trip).
struct Arrival {
    std::string source;
    Standing standing;
    std::vector<int> closes;
    double after = 1.0;
};

struct Case {
    const char* what;
    std::size_t places;
    std::vector<Arrival> arrivals;
};

std::vector<Arrival> times(int count, const Arrival& arrival)
{
    return std::vector<Arrival>(static_cast<std::size_t>(count), arrival);
}

// Joins runs of arrivals in time order. Ids follow position, so the arrival after times(4, churn)
// is peer 5. The first operand is a copy, which leaves the caller's list unchanged.
std::vector<Arrival> operator+(std::vector<Arrival> first, const std::vector<Arrival>& then)
{
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

TEST(UnadmittedRoom, ARememberedPhoneThenOneBeingAskedAboutStandAboveAnyHandshake)
{
    using Progress = SecureLink::Progress;
    struct StandingCase {
        bool remembered;
        bool asking;
        Progress progress;
        Standing standing;
    };
    // Asking outranks every stage of progress, so a silent peer being asked about counts as
    // asking. Remembered outranks both, as the last row shows with both flags set.
    const StandingCase cases[] = {
        {false, false, Progress::silent, Standing::silent},
        {false, false, Progress::started, Standing::handshaking},
        {false, false, Progress::answered, Standing::answered},
        {false, false, Progress::secured, Standing::secured},
        {false, true, Progress::silent, Standing::asking},
        {false, true, Progress::secured, Standing::asking},
        {true, false, Progress::secured, Standing::remembered},
        {true, true, Progress::secured, Standing::remembered},
    };
    for (const StandingCase& c : cases) {
        EXPECT_EQ(UnadmittedRoom::standingOf(c.remembered, c.asking, c.progress), c.standing)
            << c.remembered << c.asking << static_cast<int>(c.progress);
    }
}

TEST(UnadmittedRoom, OneHostsChurnCostsOnlyThatHost)
{
    const Arrival churn{kChurner, Standing::silent, {}};
    // In the first case one host fills all four places, since nobody else is waiting. The phone,
    // peer 5, then closes peer 1, the oldest of the host that holds most. Later churn closes 2, 3,
    // 4, 6 and 7, stepping over 5 each time. The second case shows the cap: with 8 places the
    // churning host holds 4, so its next arrival closes its own peer 2 although only 5 places are
    // taken.
    const Case cases[] = {
        {"a slow phone that has sent nothing yet stays through a host's churn", 4,
         times(4, churn) + std::vector<Arrival>{{kPhoneHost, Standing::silent, {1}},
                                                {kChurner, Standing::silent, {2}},
                                                {kChurner, Standing::silent, {3}},
                                                {kChurner, Standing::silent, {4}},
                                                {kChurner, Standing::silent, {6}},
                                                {kChurner, Standing::silent, {7}}}},
        {"a host at its cap closes its own while others wait, before the room is full", 8,
         std::vector<Arrival>{{kPhoneHost, Standing::handshaking, {}}} + times(4, churn) +
             std::vector<Arrival>{{kChurner, Standing::silent, {2}}, {kChurner, Standing::silent, {3}}}},
        {"within the host, the one that has got least far goes first, then the oldest", 4,
         std::vector<Arrival>{{kChurner, Standing::secured, {}},
                              {kChurner, Standing::handshaking, {}},
                              {kChurner, Standing::answered, {}},
                              {kPhoneHost, Standing::silent, {}},
                              {kChurner, Standing::answered, {2}},
                              {kChurner, Standing::answered, {3}},
                              {kChurner, Standing::silent, {5}},
                              {kChurner, Standing::silent, {7}}}},
        {"two churning hosts: the one holding more gives up a place, the phone's host never", 6,
         std::vector<Arrival>{{kPhoneHost, Standing::silent, {}}, {kPhoneHost, Standing::answered, {}}} +
             times(2, churn) + times(2, Arrival{kOtherChurner, Standing::silent, {}}) +
             std::vector<Arrival>{{kOtherChurner, Standing::silent, {5}},
                                  {kChurner, Standing::silent, {3}},
                                  {kOtherChurner, Standing::silent, {6}},
                                  {kChurner, Standing::silent, {4}}}},
        {"the USB bridge's phones keep their places through the network's churn", 4,
         std::vector<Arrival>{{kUsbBridge, Standing::silent, {}}, {kUsbBridge, Standing::handshaking, {}}} +
             times(2, churn) +
             std::vector<Arrival>{{kChurner, Standing::silent, {3}}, {kChurner, Standing::silent, {4}}}},
        {"churn on this computer does not close a network phone", 4,
         std::vector<Arrival>{{kPhoneHost, Standing::silent, {}}} +
             times(2, Arrival{kUsbBridge, Standing::silent, {}}) +
             std::vector<Arrival>{{kUsbBridge, Standing::silent, {2}}, {kUsbBridge, Standing::silent, {3}}}},
        {"when every address holds one place, the oldest of those that have got least far goes, "
         "never a newcomer within its first round trip",
         4,
         {{"192.168.1.1", Standing::handshaking, {}},
          {"192.168.1.2", Standing::handshaking, {}, 1.0},
          {"192.168.1.3", Standing::handshaking, {}, 1.0},
          {"192.168.1.4", Standing::handshaking, {}, 1.0},
          {kPhoneHost, Standing::silent, {1}, 1.0},
          {"192.168.1.5", Standing::handshaking, {2}, 0.02},
          {"192.168.1.6", Standing::handshaking, {3}, UnadmittedRoom::kNewcomerGraceSeconds - 0.03},
          {"192.168.1.7", Standing::handshaking, {5}, 0.02}}},
        {"among newcomers only, the oldest goes, however far it has got",
         2,
         {{"192.168.1.1", Standing::secured, {}},
          {"192.168.1.2", Standing::silent, {}, 0.01},
          {"192.168.1.3", Standing::handshaking, {1}, 0.01},
          {"192.168.1.4", Standing::silent, {2}, 0.01}}},
        {"the addresses of one /64 count as one host: their churn does not close a phone slow to speak",
         4,
         {{kPhoneHost, Standing::silent, {}},
          {"2001:db8:1:2::1", Standing::silent, {}, 1.0},
          {"2001:db8:1:2::2", Standing::silent, {}, 1.0},
          {"2001:db8:1:2::3", Standing::silent, {2}, 1.0},
          {"2001:db8:1:2::4", Standing::silent, {3}, 1.0},
          {"2001:db8:1:2:ffff::5", Standing::silent, {4}, 1.0}}},
        {"one asked about or remembered goes only when the room holds nothing else", 3,
         std::vector<Arrival>{{kChurner, Standing::remembered, {}},
                              {kChurner, Standing::asking, {}},
                              {kPhoneHost, Standing::silent, {}},
                              {kChurner, Standing::remembered, {3}},
                              {kChurner, Standing::remembered, {2}},
                              {kPhoneHost, Standing::remembered, {1}}}},
    };
    for (const Case& c : cases) {
        UnadmittedRoom room(c.places);
        std::map<int, Standing> standings;
        int id = 0;
        double now = 100.0;
        for (const Arrival& arrival : c.arrivals) {
            ++id;
            // The gaps matter to the newcomer grace. In the case of single places the phone comes
            // at 105.0 and is silent, the lowest standing. Arrivals at 105.02 and 0.01 s before
            // its grace ends close peers 2 and 3 instead, though both have got further. The
            // arrival 0.01 s after the grace closes the phone, peer 5.
            now += arrival.after;
            // The arriving peer has no standing until after this call, and at() throws for an
            // unknown id. The room may therefore ask only about peers it already holds, not about
            // the newcomer or one closed earlier.
            const std::vector<int> closed = room.arrive(id, UnadmittedRoom::sourceOf(Endpoint{arrival.source, 1}), now,
                                                        [&](int peer) { return standings.at(peer); });
            EXPECT_EQ(closed, arrival.closes) << c.what << ", arrival " << id;
            for (int peer : closed) standings.erase(peer);
            standings[id] = arrival.standing;
            EXPECT_LE(room.size(), c.places) << c.what;
        }
    }
}

TEST(UnadmittedRoom, PeersThatLeaveGiveBackTheirPlaces)
{
    UnadmittedRoom room(2);
    auto silent = [](int) { return Standing::silent; };
    room.arrive(1, kChurner, 0, silent);
    room.arrive(2, kPhoneHost, 0, silent);
    room.leave(1);
    room.leave(7);  // never there
    EXPECT_EQ(room.arrive(3, kChurner, 0, silent), std::vector<int>{});
    // The host's own peer 3 goes, not the phone's peer 2, which is older. All arrive at time 0, so
    // being a newcomer does not shield a peer from its own host's next arrival.
    EXPECT_EQ(room.arrive(4, kChurner, 0, silent), std::vector<int>{3});
}

TEST(UnadmittedRoom, CountsAnIpv4AddressAsItselfAndAnIpv6AddressByItsSlash64)
{
    // An IPv4-mapped IPv6 address counts as the IPv4 address inside it, and the port plays no
    // part. 2001:db8::1:0:0:1 has zeros in its third and fourth groups, so its /64 is 2001:db8::.
    // A link-local address keeps its zone, since the same prefix exists on each interface. Text
    // that is no address stands for itself, and no endpoint gives an empty source.
    const struct {
        std::optional<Endpoint> remote;
        std::string source;
    } cases[] = {
        {Endpoint{"192.168.1.30", 2}, kChurner},
        {Endpoint{"::ffff:192.168.1.30", 1}, kChurner},
        {Endpoint{"2001:db8:1:2::1", 3}, "2001:db8:1:2::/64"},
        {Endpoint{"2001:db8:1:2:aaaa:bbbb:cccc:dddd", 4}, "2001:db8:1:2::/64"},
        {Endpoint{"2001:db8:1:3::1", 5}, "2001:db8:1:3::/64"},
        {Endpoint{"2001:db8::1:0:0:1", 6}, "2001:db8::/64"},
        {Endpoint{"fe80::1%eth0", 7}, "fe80::/64%eth0"},
        {Endpoint{"fe80::2%wlan0", 8}, "fe80::/64%wlan0"},
        {Endpoint{"::1", 9}, "::/64"},
        {Endpoint{"not an address", 10}, "not an address"},
        {std::nullopt, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UnadmittedRoom::sourceOf(c.remote), c.source) << (c.remote ? c.remote->host : "none");
    }
}

TEST(UnadmittedRoom, IsSizedToTheDescriptorsTheProcessMayHold)
{
    // The outer rows check the limits: no descriptors still give the fewest places, and a million
    // give no more than the most. Between them 1024 descriptors give 384 places, three eighths.
    const struct {
        std::uint64_t descriptors;
        std::size_t places;
    } cases[] = {
        {0, UnadmittedRoom::kFewestPlaces},  {256, UnadmittedRoom::kFewestPlaces},    {1024, 384},
        {4096, UnadmittedRoom::kMostPlaces}, {1u << 20, UnadmittedRoom::kMostPlaces},
    };
    for (const auto& c : cases) EXPECT_EQ(UnadmittedRoom::placesFor(c.descriptors), c.places) << c.descriptors;
}

// A remembered phone one Wi-Fi round trip away (its first bytes 20 ms after it connected, its
// handshake done and its key proven three round trips later) comes through crowds of
// addresses that fill the room and reconnect when closed, in virtual time.
TEST(UnadmittedRoom, ARememberedPhoneSlowToSpeakComesThroughCrowdsOfAddresses)
{
    constexpr std::size_t kPlaces = 32;
    constexpr double kStep = 0.002;
    constexpr double kRoundTrip = 0.020;
    constexpr double kPhoneArrives = 1.0;
    constexpr double kEnd = 3.0;
    // The decimal number ends the address text. In an IPv6 address it is read as hexadecimal, but
    // the addresses stay distinct and within one /64.
    auto addresses = [](const std::string& prefix, int count) {
        std::vector<std::string> out;
        for (int i = 1; i <= count; ++i) out.push_back(prefix + std::to_string(i));
        return out;
    };
    struct Crowd {
        const char* what;
        std::vector<std::string> addresses;
        double reconnectSeconds;
    };
    const Crowd crowds[] = {
        {"64 addresses of one /64 reconnecting at once", addresses("2001:db8:1:2::", 64), 0},
        {"32 IPv4 and 32 IPv6 addresses each holding one, back 0.1 s after being closed",
         [&] {
             std::vector<std::string> both = addresses("192.168.1.", 32);
             for (const std::string& address : addresses("2001:db8:1:2::", 32)) both.push_back(address);
             return both;
         }(),
         0.1},
        {"64 connections of one host reconnecting at once", std::vector<std::string>(64, kChurner), 0},
    };
    for (const Crowd& crowd : crowds) {
        struct Member {
            std::string source;
            int id = 0;  // 0 while closed
            double backAt = 0;
        };
        std::vector<Member> members;
        for (const std::string& address : crowd.addresses) {
            members.push_back({UnadmittedRoom::sourceOf(Endpoint{address, 1})});
        }
        const std::string phoneSource = UnadmittedRoom::sourceOf(Endpoint{kPhoneHost, 1});
        UnadmittedRoom room(kPlaces);
        std::map<int, Standing> standings;
        int nextID = 0;
        int phoneID = 0;
        int arrivals = 0;
        bool phoneClosed = false;
        bool admitted = false;
        bool fullWhenThePhoneCame = false;
        // Stops as soon as the phone's fate is known. Another pass after it was closed would give
        // it a standing again although the room no longer holds it.
        for (double now = 0; now < kEnd && !phoneClosed && !admitted; now += kStep) {
            auto arrive = [&](const std::string& source) {
                const int id = ++nextID;
                ++arrivals;
                for (int closed : room.arrive(id, source, now, [&](int peer) { return standings.at(peer); })) {
                    standings.erase(closed);
                    // While no phone has come phoneID is 0, which matches no peer because ids
                    // start at 1.
                    phoneClosed = phoneClosed || closed == phoneID;
                    for (Member& member : members) {
                        if (member.id != closed) continue;
                        member.id = 0;
                        // With a delay of 0, a member later in the list comes back within this
                        // same step, and an earlier one in the next step, 2 ms on.
                        member.backAt = now + crowd.reconnectSeconds;
                    }
                }
                return id;
            };
            if (phoneID != 0) {
                const double since = now - kPhoneArrives;
                // Updated before the crowd's arrivals of this step, so the room judges the phone
                // by its present standing. At 0.05 s, for example, it has answered; from 0.08 s it
                // is remembered.
                standings[phoneID] = since < kRoundTrip       ? Standing::silent
                                     : since < 2 * kRoundTrip ? Standing::handshaking
                                     : since < 3 * kRoundTrip ? Standing::answered
                                     : since < 4 * kRoundTrip ? Standing::secured
                                                              : Standing::remembered;
                if (standings[phoneID] == Standing::remembered) {
                    room.leave(phoneID);
                    admitted = true;
                }
            } else if (now >= kPhoneArrives) {
                // Measured before the phone arrives, because its own arrival changes who is in the
                // room.
                fullWhenThePhoneCame = room.size() == kPlaces;
                phoneID = arrive(phoneSource);
                // Must be set before the members arrive below, since the room may ask about the
                // phone at once.
                standings[phoneID] = Standing::silent;
            }
            for (Member& member : members) {
                // Only closed members whose delay has passed connect; at time 0 that is all 64,
                // twice what the room holds.
                if (member.id != 0 || now < member.backAt) continue;
                member.id = arrive(member.source);
                // Each sends a byte: a handshake begun, never finished.
                standings[member.id] = Standing::handshaking;
            }
        }
        EXPECT_TRUE(admitted) << crowd.what << (phoneClosed ? ": the phone was closed" : "");
        // The crowd kept the room full and churning.
        EXPECT_TRUE(fullWhenThePhoneCame) << crowd.what;
        // The first connections make only 64 arrivals, so passing 200 takes repeated closing and
        // reconnecting.
        EXPECT_GT(arrivals, 200) << crowd.what;
    }
}

}  // namespace
}  // namespace quarn
