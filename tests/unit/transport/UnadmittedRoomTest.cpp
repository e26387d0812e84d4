#include "transport/UnadmittedRoom.hpp"

#include "transport/net/Endpoint.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace quarn {
namespace {

using Standing = UnadmittedRoom::Standing;

const std::string kChurner = "192.168.1.30";
const std::string kOtherChurner = "192.168.1.31";
const std::string kPhoneHost = "192.168.1.20";
const std::string kUsbBridge = "127.0.0.1";

// One connection arriving, how far it gets before the next arrives, and whom its arrival
// closes (peers are numbered from 1 in order of arrival).
struct Arrival {
    std::string source;
    Standing standing;
    std::vector<int> closes;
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
        for (const Arrival& arrival : c.arrivals) {
            ++id;
            const std::vector<int> closed =
                room.arrive(id, arrival.source, [&](int peer) { return standings.at(peer); });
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
    room.arrive(1, kChurner, silent);
    room.arrive(2, kPhoneHost, silent);
    room.leave(1);
    room.leave(7);  // never there
    EXPECT_EQ(room.arrive(3, kChurner, silent), std::vector<int>{});
    EXPECT_EQ(room.arrive(4, kChurner, silent), std::vector<int>{3});
}

TEST(UnadmittedRoom, CountsAnAddressTheSameOverIpv4AndIpv6)
{
    EXPECT_EQ(UnadmittedRoom::sourceOf(Endpoint{"::ffff:192.168.1.30", 1}), kChurner);
    EXPECT_EQ(UnadmittedRoom::sourceOf(Endpoint{"192.168.1.30", 2}), kChurner);
    EXPECT_EQ(UnadmittedRoom::sourceOf(Endpoint{"fe80::1%eth0", 3}), "fe80::1%eth0");
    EXPECT_EQ(UnadmittedRoom::sourceOf(std::nullopt), "");
}

}  // namespace
}  // namespace quarn
