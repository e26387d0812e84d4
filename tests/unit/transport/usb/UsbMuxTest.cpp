/*
 * Exercises UsbMux in two layers. The first tests need no socket: they build a request, or take a
 * reply apart in the order a caller must follow, with bodyLength on the sixteen header bytes,
 * decodeBody on what follows, then deviceIds or connectSucceeded on the resulting node. The
 * UsbMuxService tests run the same steps over a socket in a temporary folder, where a
 * UsbMuxSimulator gives the replies and records what each client sent. They also pin down who owns
 * the socket: the caller after a successful connect, otherwise UsbMux, which must close it.
 */
#include "transport/usb/UsbMux.hpp"

#include "support/LoopbackListener.hpp"
#include "support/TemporaryFolder.hpp"
#include "support/UsbMuxSimulator.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <fstream>
#include <iterator>
#include <string>

namespace quarn {
namespace {

using testing::UsbMuxSimulator;

// The two bytes of this port differ (0xBA and 0xCE), so a missing byte swap shows up in the tests
// that look at the request's PortNumber.
constexpr std::uint16_t kPhonePort = 47822;

// Builds the sixteen bytes that precede a body: four little-endian words, of which only the first
// varies. That length counts the header itself, so a reply with a five-byte body needs header(21).
// Nothing checks the value, which lets tests announce lengths that are impossible or do not match
// what follows.
Bytes header(std::uint32_t length)
{
    return Bytes{static_cast<std::uint8_t>(length),
                 static_cast<std::uint8_t>(length >> 8),
                 static_cast<std::uint8_t>(length >> 16),
                 static_cast<std::uint8_t>(length >> 24),
                 1,
                 0,
                 0,
                 0,
                 8,
                 0,
                 0,
                 0,
                 1,
                 0,
                 0,
                 0};
}

std::optional<PropertyList> decodeXml(const std::string& xml)
{
    return UsbMux::decodeBody(bytesOf(xml));
}

// Wraps a fragment in the XML declaration and plist element. The fragment is inserted as it
// stands, so a test can pass unbalanced tags on purpose.
std::string plistXml(const std::string& inner)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + inner + "</plist>";
}

TEST(UsbMux, RequestIsOneMessageWithLittleEndianHeaderAndNamedClient)
{
    auto message = UsbMux::encode(UsbMux::connectRequest(7, kPhonePort));
    ASSERT_TRUE(message);
    // Taking the expected length from the whole message proves that the header counts its own
    // sixteen bytes.
    Bytes expectedHeader = header(static_cast<std::uint32_t>(message->size()));
    EXPECT_EQ(Bytes(message->begin(), message->begin() + 16), expectedHeader);

    auto body = UsbMux::decodeBody(std::span(*message).subspan(16));
    ASSERT_TRUE(body);
    using namespace PropertyListRead;
    EXPECT_EQ(textAt(body->node(), "MessageType"), "Connect");
    EXPECT_EQ(integerAt(body->node(), "DeviceID"), 7u);
    EXPECT_EQ(integerAt(body->node(), "PortNumber"), 52922u);  // 47822 with its bytes swapped
    EXPECT_EQ(textAt(body->node(), "ProgName"), "KALVENO Quarn");
    EXPECT_EQ(textAt(body->node(), "ClientVersionString"), "KALVENO Quarn");
    // The decoded values would look the same from another property list format, so the raw body is
    // searched to show that XML goes out.
    EXPECT_NE(textOf(Bytes(message->begin() + 16, message->end())).find("<?xml"), std::string::npos);
}

// The reply fuzz target's seeds are whole replies that decode, so fuzzing starts from property
// lists instead of having to find one.
TEST(UsbMux, FuzzSeedsAreWholeRepliesThatDecode)
{
    struct Case {
        const char* file;
        std::vector<UsbMux::DeviceId> devices;
        bool connected;
    };
    for (const Case& c : {Case{"device-list", {3, 9}, false}, Case{"no-devices", {}, false},
                          Case{"connect-accepted", {}, true}, Case{"connect-refused", {}, false}}) {
        std::ifstream in(std::string(QUARN_FUZZ_CORPUS) + "/UsbMuxReplyFuzzer/" + c.file, std::ios::binary);
        Bytes message{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // The fixed-size span below reads sixteen bytes without checking, so a short message has
        // to end the test here. A seed that cannot be opened reads as empty and stops here too,
        // with its name in the output.
        ASSERT_GE(message.size(), UsbMux::kHeaderSize) << c.file;
        auto length =
            UsbMux::bodyLength(std::span<const std::uint8_t, UsbMux::kHeaderSize>(message.data(), UsbMux::kHeaderSize));
        // The announced length must match the file exactly, so a seed that is cut short or has
        // trailing bytes fails.
        ASSERT_EQ(length, message.size() - UsbMux::kHeaderSize) << c.file;
        auto reply = UsbMux::decodeBody(std::span(message).subspan(UsbMux::kHeaderSize));
        ASSERT_TRUE(reply) << c.file;
        // Both readers run on every seed, so a device list must also not pass for an accepted
        // connect, and a connect reply must yield no devices.
        EXPECT_EQ(UsbMux::deviceIds(reply->node()), c.devices) << c.file;
        EXPECT_EQ(UsbMux::connectSucceeded(reply->node()), c.connected) << c.file;
    }
}

TEST(UsbMux, ReplyLengthMustLieBetweenHeaderAndOneMebibyte)
{
    struct Case {
        std::uint32_t length;
        std::optional<std::size_t> body;
    };
    // The length includes the header, so 16 means an empty body and 17 a body of one byte. The
    // upper limit is exclusive: 0xFFFFF leaves 1,048,559 bytes of body, while 0x100000 is refused.
    for (Case c : {Case{0, std::nullopt}, Case{15, std::nullopt}, Case{16, 0}, Case{17, 1}, Case{0xFFFFF, 0xFFFFF - 16},
                   Case{0x100000, std::nullopt}, Case{0xFFFFFFFF, std::nullopt}}) {
        Bytes h = header(c.length);
        EXPECT_EQ(UsbMux::bodyLength(std::span<const std::uint8_t, 16>(h.data(), 16)), c.body) << c.length;
    }
}

TEST(UsbMux, BodyMustBeAPropertyListWithADictionaryAtTheTop)
{
    EXPECT_FALSE(UsbMux::decodeBody({}));
    EXPECT_FALSE(decodeXml("not a property list"));
    EXPECT_FALSE(decodeXml(plistXml("<array><dict/></array>")));
    // The dict is never closed. The next line differs only in the closing tag, so the refusal
    // comes from the broken XML and not from the contents.
    EXPECT_FALSE(decodeXml(plistXml("<dict><key>Number</key><integer>0</integer>")));
    EXPECT_TRUE(decodeXml(plistXml("<dict><key>Number</key><integer>0</integer></dict>")));

    // Nesting a mebibyte deep is refused before the XML reader can run out of stack on it.
    std::string deep = "<plist>";
    while (deep.size() + 7 < 0xFFFFF - 16) deep += "<array>";
    // The text ends at 1,048,558 bytes, one below the largest body that bodyLength accepts, so the
    // length limit alone would let such a reply through to the decoder. It holds 149,793 open
    // arrays.
    EXPECT_FALSE(decodeXml(deep));
}

TEST(UsbMux, DeviceListYieldsUsbDevicesInOrder)
{
    // Builds one element of DeviceList. The first argument lands inside the Properties dictionary
    // and the second beside it, which lets a case put DeviceID at either level or at both.
    auto entry = [](const std::string& properties, const std::string& top = "") {
        return "<dict>" + top + "<key>Properties</key><dict>" + properties + "</dict></dict>";
    };
    auto usb = "<key>ConnectionType</key><string>USB</string>";
    auto id = [](int n) { return "<key>DeviceID</key><integer>" + std::to_string(n) + "</integer>"; };
    struct Case {
        std::string name;
        std::string list;
        std::vector<UsbMux::DeviceId> ids;
    };
    // A device counts when its Properties give the ConnectionType as exactly USB and an integer
    // DeviceID is found, in Properties first and then at the top level. With 5 inside and 6
    // outside the answer is 5. A single unsuitable dictionary is left out by itself, but an
    // element that is no dictionary empties the result, so even the valid id 1 before it is lost.
    std::vector<Case> cases = {
        {"network device skipped",
         entry(std::string("<key>ConnectionType</key><string>Network</string>") + id(4)) + entry(usb + id(9)),
         {9}},
        {"id at the top level", entry(usb, id(12)), {12}},
        {"id in properties wins", entry(usb + id(5), id(6)), {5}},
        {"order kept", entry(usb + id(3)) + entry(usb + id(1)) + entry(usb + id(2)), {3, 1, 2}},
        {"connection type is exact", entry(std::string("<key>ConnectionType</key><string>usb</string>") + id(1)), {}},
        {"no id anywhere", entry(usb), {}},
        {"id not an integer", entry(usb + std::string("<key>DeviceID</key><string>7</string>")), {}},
        {"no properties", "<dict>" + id(8) + "</dict>", {}},
        {"one element not a dictionary spoils the list", entry(usb + id(1)) + "<string>x</string>", {}},
    };
    for (const Case& c : cases) {
        auto reply = decodeXml(plistXml("<dict><key>DeviceList</key><array>" + c.list + "</array></dict>"));
        ASSERT_TRUE(reply) << c.name;
        EXPECT_EQ(UsbMux::deviceIds(reply->node()), c.ids) << c.name;
    }
    // A DeviceList of the wrong type reads as an empty list; the reply itself still decodes.
    auto notArray = decodeXml(plistXml("<dict><key>DeviceList</key><dict/></dict>"));
    EXPECT_TRUE(UsbMux::deviceIds(notArray->node()).empty());
}

TEST(UsbMux, ConnectSucceedsOnlyOnIntegerNumberZero)
{
    struct Case {
        std::string value;
        bool succeeded;
    };
    // The type matters as much as the value: a zero written as a string or a real is no success,
    // and neither is a reply without the key.
    for (const Case& c :
         {Case{"<key>Number</key><integer>0</integer>", true}, Case{"<key>Number</key><integer>3</integer>", false},
          Case{"<key>Number</key><string>0</string>", false}, Case{"<key>Number</key><real>0</real>", false},
          Case{"", false}}) {
        auto reply = decodeXml(plistXml("<dict>" + c.value + "</dict>"));
        ASSERT_TRUE(reply) << c.value;
        EXPECT_EQ(UsbMux::connectSucceeded(reply->node()), c.succeeded) << c.value;
    }
}

// Gives each test its own socket path, with nothing listening there until the test creates a
// simulator. Members are initialised in declaration order and each uses the one before it, so the
// order must stay.
class UsbMuxService : public ::testing::Test {
protected:
    testing::TemporaryFolder folder;
    std::filesystem::path socketPath = folder.path() / "usbmuxd";
    UsbMux mux{socketPath.string()};
};

TEST_F(UsbMuxService, NoServiceGivesNoDevicesAndNoConnection)
{
    // No answer is an empty optional, which is different from an answer that lists no devices.
    EXPECT_FALSE(mux.usbDevices());
    EXPECT_FALSE(mux.connect(1, kPhonePort));
}

TEST_F(UsbMuxService, ListsUsbDevicesAndClosesTheSocketEachTime)
{
    UsbMuxSimulator sim(socketPath);
    // Device 4 is dropped as a network device, and device 11 carries its id outside Properties, so
    // the fallback is tested over the socket as well.
    sim.setDevices({{.id = 4, .connectionType = "Network"}, {.id = 9}, {.id = 11, .idInProperties = false}});
    EXPECT_EQ(mux.usbDevices(), (std::vector<UsbMux::DeviceId>{9, 11}));
    sim.setDevices({});
    EXPECT_EQ(mux.usbDevices(), std::vector<UsbMux::DeviceId>{});

    // Each usbDevices call makes its own connection, hence two clients. The simulator may notice a
    // close only after the call has returned, so the test waits for it.
    ASSERT_TRUE(sim.waitUntil(
        [](const auto& clients) { return clients.size() == 2 && clients[0].closed && clients[1].closed; }, 5.0));
    auto request = sim.clients()[0].requests.at(0);
    EXPECT_EQ(request.messageType, "ListDevices");
    EXPECT_EQ(request.progName, "KALVENO Quarn");
    EXPECT_EQ(request.clientVersion, "KALVENO Quarn");
}

TEST_F(UsbMuxService, ConnectHandsOverTheSocketCarryingThePhoneStream)
{
    testing::LoopbackListener phone;
    UsbMuxSimulator sim(socketPath, phone.port());
    sim.setDevices({{.id = 2}});
    UniqueFd tunnel = mux.connect(2, kPhonePort);
    ASSERT_TRUE(tunnel);
    EXPECT_EQ(sim.clients().at(0).requests.at(0).portNumber, 52922u);

    UniqueFd accepted = phone.acceptNow();  // the simulator connected before it answered
    ASSERT_TRUE(accepted);
    // The descriptor that carried the request and its reply now carries the phone's stream. Had
    // connect read past the reply or closed the socket, the stream would be damaged.
    ASSERT_EQ(::send(tunnel.get(), "ping", 4, 0), 4);
    char got[4];
    // A stream socket may deliver fewer bytes than asked for; MSG_WAITALL makes recv wait for all
    // four.
    ASSERT_EQ(::recv(accepted.get(), got, 4, MSG_WAITALL), 4);
    EXPECT_EQ(std::string(got, 4), "ping");
}

TEST_F(UsbMuxService, RefusedConnectClosesItsSocket)
{
    UsbMuxSimulator sim(socketPath);
    sim.setDevices({{.id = 2}});
    sim.setConnectReply(2, 3);
    // The caller gets no descriptor after a refusal, so connect has to close the socket itself or
    // each failed attempt would leak one.
    EXPECT_FALSE(mux.connect(2, kPhonePort));
    EXPECT_TRUE(sim.waitUntil([](const auto& clients) { return clients.size() == 1 && clients[0].closed; }, 5.0));
}

TEST_F(UsbMuxService, MalformedRepliesCountAsNoAnswer)
{
    UsbMuxSimulator sim(socketPath);
    sim.setDevices({{.id = 9}});
    Bytes tooLong = header(0x100000);
    Bytes notAList = header(16 + 5);
    for (char c : std::string("hello")) notAList.push_back(static_cast<std::uint8_t>(c));
    // In turn: an empty body, a length shorter than the header, a length at the exclusive limit, a
    // complete body that is no property list, and fewer bytes than a header.
    for (const Bytes& raw : {header(16), header(15), tooLong, notAList, Bytes{1, 2, 3}}) {
        sim.sendRawOnce(raw);
        EXPECT_FALSE(mux.usbDevices());
    }
    // A raw reply is used once, so this call gets the normal list again and shows that earlier
    // failures leave nothing behind in mux.
    EXPECT_EQ(mux.usbDevices(), std::vector<UsbMux::DeviceId>{9});
}

}  // namespace
}  // namespace quarn
