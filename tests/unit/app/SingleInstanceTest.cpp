#include "app/SingleInstance.hpp"

#include "base/ManualQueue.hpp"
#include "support/ListenerFaults.hpp"
#include "support/LocalSockets.hpp"
#include "support/NobodyProcess.hpp"
#include "support/PumpUntil.hpp"
#include "support/TemporaryFolder.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <string>
#include <vector>

namespace quarn {
namespace {

using Answer = SingleInstance::Answer;
using Request = SingleInstance::Request;

// Real time allowed for a step that needs another thread or process.
constexpr double kLimitSeconds = 10;

void send(const UniqueFd& socket, const std::string& bytes)
{
    ASSERT_EQ(::send(socket.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
}

// What the other end sent and whether it has closed, looked at without waiting.
struct Received {
    std::string bytes;
    bool closed = false;
};
Received receivedOn(const UniqueFd& socket)
{
    Received received;
    char buffer[256];
    for (;;) {
        const ssize_t count = ::recv(socket.get(), buffer, sizeof buffer, MSG_DONTWAIT);
        if (count > 0) received.bytes.append(buffer, static_cast<std::size_t>(count));
        else {
            received.closed = count == 0 || errno == ECONNRESET;
            return received;
        }
    }
}

// The running program on virtual time, with the socket in a folder of the test's own.
class SingleInstanceTest : public ::testing::Test {
protected:
    // A later launch asks from its own process: here from another thread, while the test's
    // thread serves the running program.
    Answer tellFromAnotherThread(const Request& request)
    {
        auto answer = std::async(std::launch::async, [&] { return SingleInstance::tellRunning(socket, request); });
        testing::pumpUntil(
            main, [&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, kLimitSeconds);
        return answer.get();
    }

    testing::TemporaryFolder folder;
    const std::filesystem::path socket = folder.path() / "quarn-test";
    ManualQueue main;
    std::vector<Request> received;
    SingleInstance running{main, main, [this](const Request& request) { received.push_back(request); }};
};

// Each later launch's request reaches the running program, which answers once it has done it.
// What stood at the socket's place (a socket left by a program that ended) is replaced, and the
// new socket is the user's alone.
TEST_F(SingleInstanceTest, LaterLaunchesHandTheirRequestsOverAndAStaleSocketIsReplaced)
{
    EXPECT_EQ(SingleInstance::tellRunning(socket, {}), Answer::nobody) << "nothing there yet";
    testing::listenLocally(socket);
    EXPECT_EQ(SingleInstance::tellRunning(socket, {}), Answer::nobody) << "a socket nobody listens at any more";

    ASSERT_TRUE(running.listen(socket));
    struct stat made {};
    ASSERT_EQ(::lstat(socket.c_str(), &made), 0);
    EXPECT_TRUE(S_ISSOCK(made.st_mode));
    EXPECT_EQ(made.st_mode & 0777, 0600u);

    const std::vector<Request> sent = {{}, {true}, {false}};
    for (const Request& request : sent) EXPECT_EQ(tellFromAnotherThread(request), Answer::done);
    EXPECT_EQ(received, sent);
}

// A program that takes the connection but never answers (hung, or older) is told apart from
// none; what is not a request is closed unanswered and does nothing.
TEST_F(SingleInstanceTest, AProgramThatDoesNotAnswerAndWhatIsNotARequest)
{
    {
        const UniqueFd silent = testing::listenLocally(socket);
        auto answer = std::async(std::launch::async, [&] { return SingleInstance::tellRunning(socket, {true}); });
        pollfd waiting{silent.get(), POLLIN, 0};
        ASSERT_EQ(::poll(&waiting, 1, static_cast<int>(kLimitSeconds * 1000)), 1);
        // Taken, then closed without a word, as a program of the old kind does.
        ::close(::accept(silent.get(), nullptr, nullptr));
        EXPECT_EQ(answer.get(), Answer::unanswered);
    }

    ASSERT_TRUE(running.listen(socket));
    for (const std::string& bytes : {std::string("mode sideways\n"), std::string(100, 'x'), std::string("\n")}) {
        const UniqueFd client = testing::connectLocally(socket);
        ASSERT_TRUE(client);
        send(client, bytes);
        Received reply;
        EXPECT_TRUE(testing::pumpUntil(
            main, [&] { return (reply = receivedOn(client)).closed; }, kLimitSeconds));
        EXPECT_EQ(reply.bytes, "") << bytes;
    }
    EXPECT_TRUE(received.empty());
}

// A connection that has not sent a whole request within 2 s of being taken is closed, each on its
// own time; one that sends its line in pieces within that time is served.
TEST_F(SingleInstanceTest, AConnectionWithoutAWholeRequestWithinTwoSecondsIsClosed)
{
    ASSERT_TRUE(running.listen(socket));
    const UniqueFd slow = testing::connectLocally(socket);
    const UniqueFd silent = testing::connectLocally(socket);
    send(slow, "mode ");
    main.runUntilIdle();
    main.advance(1.0);
    const UniqueFd later = testing::connectLocally(socket);
    main.runUntilIdle();
    main.advance(SingleInstance::kRequestLimitSeconds - 1.1);
    EXPECT_FALSE(receivedOn(silent).closed);
    send(slow, "control\n");
    main.runUntilIdle();
    EXPECT_EQ(receivedOn(slow).bytes, "done\n");
    EXPECT_EQ(received, std::vector<Request>{{false}});

    main.advance(0.2);
    EXPECT_TRUE(receivedOn(silent).closed);
    EXPECT_FALSE(receivedOn(later).closed);
    // Taken 1 s after the first two: its time runs out 1 s after theirs.
    main.advance(SingleInstance::kRequestLimitSeconds - 1.2);
    EXPECT_FALSE(receivedOn(later).closed);
    main.advance(0.2);
    EXPECT_TRUE(receivedOn(later).closed);
}

// A local process that opens many connections and sends nothing holds only a few of them (the
// newest): a later launch queued behind the flood, or arriving while the last few are held, is
// still served.
TEST_F(SingleInstanceTest, AFloodOfSilentConnectionsHoldsAFewAndALaterLaunchStillGetsThrough)
{
    constexpr std::size_t kFlood = 300;
    ASSERT_TRUE(running.listen(socket));
    std::vector<UniqueFd> flood;
    for (std::size_t i = 0; i < kFlood; ++i) {
        flood.push_back(testing::connectLocally(socket));
        ASSERT_TRUE(flood.back()) << i;
    }
    const UniqueFd queuedBehind = testing::connectLocally(socket);
    send(queuedBehind, "reopen\n");
    const auto openOnes = [&] {
        return std::count_if(flood.begin(), flood.end(), [](const UniqueFd& c) { return !receivedOn(c).closed; });
    };
    ASSERT_TRUE(testing::pumpUntil(
        main, [&] { return received.size() == 1; }, kLimitSeconds));
    EXPECT_EQ(receivedOn(queuedBehind).bytes, "done\n");
    EXPECT_EQ(openOnes(), static_cast<std::ptrdiff_t>(SingleInstance::kMostConnections));
    for (std::size_t i = kFlood - SingleInstance::kMostConnections; i < kFlood; ++i) {
        EXPECT_FALSE(receivedOn(flood[i]).closed) << "the newest are held: " << i;
    }

    EXPECT_EQ(tellFromAnotherThread({true}), Answer::done);
    EXPECT_EQ(received.size(), 2u);
}

// Out of descriptors, accepting pauses instead of giving up the socket: connections wait in the
// queue, and once descriptors are free again they are served.
TEST_F(SingleInstanceTest, ShortOfDescriptorsAcceptingPausesAndTheSocketStays)
{
    ASSERT_TRUE(running.listen(socket));
    const UniqueFd first = testing::connectLocally(socket);
    const UniqueFd second = testing::connectLocally(socket);
    send(first, "reopen\n");
    send(second, "mode extended\n");
    {
        testing::DescriptorShortage shortage;
        main.runUntilIdle();
        EXPECT_TRUE(received.empty());
        main.advance(SingleInstance::kShortagePauseSeconds * 3);
        EXPECT_TRUE(received.empty());
    }
    struct stat still {};
    ASSERT_EQ(::lstat(socket.c_str(), &still), 0);
    EXPECT_TRUE(S_ISSOCK(still.st_mode));

    main.advance(SingleInstance::kShortagePauseSeconds);
    EXPECT_EQ(received, (std::vector<Request>{{}, {true}}));
    EXPECT_EQ(receivedOn(first).bytes, "done\n");
    EXPECT_EQ(receivedOn(second).bytes, "done\n");
    EXPECT_EQ(tellFromAnotherThread({false}), Answer::done);
}

// Another user's process at the socket's place is told nothing (it is not handed the request),
// and another user's process connecting to the running program may ask nothing. Here the
// socket's folder is shared, as the temporary folder is, and the running program's socket is
// opened to everyone, so that only the check of the peer's user stands in the way.
TEST_F(SingleInstanceTest, PeersOfAnotherUserAreToldNothingAndAskNothing)
{
    ASSERT_EQ(::chmod(folder.path().c_str(), 01777), 0);
    {
        testing::NobodyProcess squatter([&](const std::function<void()>& ready) {
            const UniqueFd listening = testing::listenLocally(socket);
            if (!listening) return -1;
            ready();
            const UniqueFd taken(::accept(listening.get(), nullptr, nullptr));
            std::string bytes;
            char buffer[256];
            for (ssize_t count; (count = ::recv(taken.get(), buffer, sizeof buffer, 0)) > 0;)
                bytes.append(buffer, count);
            return static_cast<int>(bytes.size());
        });
        ASSERT_TRUE(squatter.waitUntilReady(kLimitSeconds));
        EXPECT_EQ(SingleInstance::tellRunning(socket, {true}), Answer::stranger);
        EXPECT_EQ(squatter.answer(kLimitSeconds), 0) << "bytes the squatter received";
    }

    ASSERT_TRUE(running.listen(socket));
    ASSERT_EQ(::chmod(socket.c_str(), 0666), 0);
    testing::NobodyProcess asking([&](const std::function<void()>&) {
        const UniqueFd client = testing::connectLocally(socket);
        if (!client) return -1;
        const std::string request = "reopen\n";
        ::send(client.get(), request.data(), request.size(), MSG_NOSIGNAL);
        char buffer[16];
        ssize_t answered = 0;
        for (ssize_t count; (count = ::recv(client.get(), buffer, sizeof buffer, 0)) > 0;) answered += count;
        return static_cast<int>(answered);
    });
    std::optional<int> answered;
    ASSERT_TRUE(testing::pumpUntil(
        main, [&] { return (answered = asking.answer(0)).has_value(); }, kLimitSeconds));
    EXPECT_EQ(*answered, 0) << "bytes of answer the other user received";
    EXPECT_TRUE(received.empty());
}

}  // namespace
}  // namespace quarn
