#include "transport/AdvertisedListener.hpp"

#include "base/ManualQueue.hpp"
#include "platform/sim/SimServiceAdvertiser.hpp"
#include "support/ConnectionLogRecorder.hpp"
#include "support/ListenerFaults.hpp"
#include "support/PumpUntil.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>

namespace quarn {
namespace {

using testing::DescriptorShortage;

// Has no "call" key, so one seen in an advertised record must come from setCall.
const ServiceAdvertiser::TxtRecord kRecord{{"id", "00112233aabbccdd"}, {"k", "laptop"}};

// A plain TCP client connected to 127.0.0.1:`port`: the connection waits in the listener's
// backlog until it is accepted.
class WaitingClient {
public:
    explicit WaitingClient(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The system completes the connection from the backlog, so this succeeds before the
        // listener accepts. A failure is only remembered here; tests check connected() first.
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~WaitingClient() { ::close(fd_); }
    WaitingClient(const WaitingClient&) = delete;
    WaitingClient& operator=(const WaitingClient&) = delete;

    bool connected() const { return connected_; }
    // The listener's side has not closed or reset the connection.
    bool open() const
    {
        char byte = 0;
        // A closed connection makes recv return 0 and a reset one gives another error, so only
        // "nothing to read yet" counts as open. The read consumes data: a byte sent by the
        // listener would also make this false.
        return ::recv(fd_, &byte, 1, MSG_DONTWAIT) < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }

private:
    int fd_;
    bool connected_ = false;
};

class AdvertisedListenerTest : public ::testing::Test {
protected:
    // A listener on 127.0.0.1, on a port of the system's choice, not yet started.
    std::shared_ptr<AdvertisedListener> make()
    {
        auto made = AdvertisedListener::make(queue, reactor,
                                             {.port = Listener::kAnyPort,
                                              .host = "127.0.0.1",
                                              .tcp = {},
                                              .serviceType = "_quarndisplay._tcp",
                                              .record = kRecord},
                                             advertiser, log);
        made->onConnection = [this](std::shared_ptr<Connection> connection) { accepted.push_back(connection); };
        made->onReady = [this](std::uint16_t port) { ready.push_back(port); };
        made->onFailure = [this](const ConnectionError& error) { failures.push_back(error); };
        return made;
    }

    // A listener started and advertised.
    std::shared_ptr<AdvertisedListener> started()
    {
        auto listening = make();
        listening->start();
        EXPECT_TRUE(testing::pumpUntil(main, [&] { return advertiser->current().has_value(); }));
        return listening;
    }

    // The system picks the port, so the expected line can be built only after the listener has
    // one.
    std::string listeningLine(std::uint16_t port)
    {
        return "待ち受けを始めました（番号 " + std::to_string(port) + "）";
    }

    // First: the listeners use them until the end of the test.
    testing::ConnectionLogRecorder log;
    IoReactor reactor;
    ManualQueue main;
    // Made from main, so it must be declared after it; work given to this queue runs when a test
    // drives main.
    std::shared_ptr<SerialQueue> queue{main.makeQueue("listener")};
    std::shared_ptr<sim::SimServiceAdvertiser> advertiser = std::make_shared<sim::SimServiceAdvertiser>();
    std::vector<std::shared_ptr<Connection>> accepted;
    std::vector<std::uint16_t> ready;
    std::vector<ConnectionError> failures;
};

TEST_F(AdvertisedListenerTest, AdvertisesTheListenerAndReAdvertisesOnlyOnACallChange)
{
    auto listening = make();
    EXPECT_FALSE(listening->port());
    listening->start();
    ASSERT_TRUE(testing::pumpUntil(main, [&] { return advertiser->current().has_value(); }));
    auto service = *advertiser->current();
    EXPECT_EQ(service.type, "_quarndisplay._tcp");
    EXPECT_NE(service.port, 0);
    EXPECT_EQ(service.txt, kRecord);
    EXPECT_EQ(ready, std::vector<std::uint16_t>{service.port});
    EXPECT_EQ(listening->port(), service.port);
    EXPECT_EQ(log.take(), std::vector<std::string>{listeningLine(service.port)});

    listening->setCall("token-1");
    main.runUntilIdle();
    // Setting the same token again must neither advertise nor log anything.
    listening->setCall("token-1");
    main.runUntilIdle();
    EXPECT_EQ(advertiser->current()->txt.at("call"), "token-1");
    listening->setCall(std::nullopt);
    main.runUntilIdle();
    listening->setCall(std::nullopt);
    main.runUntilIdle();
    EXPECT_FALSE(advertiser->current()->txt.count("call"));
    // The three are the start, the record with the call and the record without it. The two
    // repeated setCall calls add none.
    EXPECT_EQ(advertiser->history().size(), 3u);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"iPhone を呼んでいます", "呼ぶのをやめました"}));
}

// Run outside the sanitizer stage, like every test named "ShortOfDescriptors": the sanitizers
// need descriptors of their own.
TEST_F(AdvertisedListenerTest, ShortOfDescriptorsAcceptingPausesAndTheListenerAndItsRecordStay)
{
    auto listening = started();
    ASSERT_TRUE(advertiser->current());
    const std::uint16_t port = advertiser->current()->port;

    WaitingClient client(port);  // queued by the system, waiting to be accepted
    ASSERT_TRUE(client.connected());
    {
        // Taken after the client has connected, since the client needs a descriptor of its own.
        DescriptorShortage shortage;
        // Served until the listener is told of the waiting connection: it finds no descriptor
        // to take it with and pauses; its retries come in virtual time.
        bool told = false;
        ASSERT_TRUE(testing::pollUntil([&] { return told; }, 10.0, [&] { told = main.pumpIo(0.05); }));
        // Retries that fall in this half second still find no descriptor. They must neither take
        // the waiting connection nor drop it.
        main.advance(0.5);
        EXPECT_TRUE(accepted.empty());
        EXPECT_TRUE(client.open());
    }
    // The shortage is over, and a tenth of a second must be enough to reach the next retry.
    main.advance(0.1);
    EXPECT_TRUE(testing::pumpUntil(main, [&] { return !accepted.empty(); }));
    EXPECT_EQ(accepted.size(), 1u);
    EXPECT_TRUE(client.open());
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(advertiser->current()->port, port);
    // Still the first advertisement on the same port: the listener paused and was not replaced.
    EXPECT_EQ(advertiser->history().size(), 1u);
}

TEST_F(AdvertisedListenerTest, ShortOfDescriptorsTheListenerIsTriedAgainEveryTwoSeconds)
{
    auto listening = make();
    {
        DescriptorShortage shortage;
        listening->start();
        main.runUntilIdle();
        // The first start and the retry at 2 seconds both fall within the shortage. The next
        // retry, at 4 seconds, comes after it and succeeds.
        main.advance(2.0);
    }
    EXPECT_FALSE(advertiser->current());
    EXPECT_TRUE(log.take().empty());
    main.advance(2.0);
    EXPECT_TRUE(testing::pumpUntil(main, [&] { return advertiser->current().has_value(); }));
}

TEST_F(AdvertisedListenerTest, AFailedListenerIsWithdrawnAndStartedAfreshTwoSecondsLater)
{
    auto listening = started();
    ASSERT_TRUE(advertiser->current());
    const std::uint16_t firstPort = advertiser->current()->port;
    // Drops the line about the start, so that the next take holds the failure alone.
    log.take();

    // Shutting down a listening socket makes accept fail with EINVAL on Linux, which is the error
    // expected below.
    ASSERT_TRUE(testing::shutDownListeningSocket(firstPort));
    ASSERT_TRUE(testing::pumpUntil(main, [&] { return !failures.empty(); }));
    EXPECT_EQ(failures, std::vector<ConnectionError>{ConnectionError(EINVAL)});
    EXPECT_EQ(log.take(), std::vector<std::string>{std::string("待ち受けに失敗しました：") +
                                                   ConnectionError(EINVAL).what() + "。2 秒後にやり直します"});
    EXPECT_FALSE(advertiser->current());
    EXPECT_FALSE(listening->port());

    // Just short of the 2 seconds nothing may have restarted; the next step brings the total to
    // 2.1 and passes the retry.
    main.advance(1.9);
    EXPECT_TRUE(log.take().empty());
    main.advance(0.2);
    ASSERT_TRUE(testing::pumpUntil(main, [&] { return advertiser->current().has_value(); }));
    // The new listener asks for any port again, so this one may differ from firstPort and is not
    // compared with it.
    const std::uint16_t secondPort = advertiser->current()->port;
    EXPECT_NE(secondPort, 0);
    EXPECT_EQ(listening->port(), secondPort);
    EXPECT_EQ(log.take(), std::vector<std::string>{listeningLine(secondPort)});
    EXPECT_EQ(failures.size(), 1u);
}

}  // namespace
}  // namespace quarn
