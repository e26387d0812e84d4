#include "dongle/SerialLink.hpp"

#include "base/ManualQueue.hpp"
#include "dongle/Frame.hpp"
#include "model/Settings.hpp"
#include "platform/linux/JsonFileDefaults.hpp"
#include "platform/sim/SimPlatform.hpp"
#include "support/DongleSimulator.hpp"
#include "support/PumpUntil.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace quarn {
namespace {

using State = SerialLink::State;
using BleState = SerialLink::BleState;
using testing::DongleSimulator;
using testing::pumpUntil;

// A serial link on virtual time scanning a folder of pseudo-terminal dongles.
class SerialLinkTest : public ::testing::Test {
protected:
    explicit SerialLinkTest(std::vector<std::string> prefixes = {"cu.usbmodem"})
        : link(queue, queue, sim.serialPorts, {devices.path().string(), std::move(prefixes)},
               {[this] { return storedModel; },
                [this](const std::string& model) {
                    storedModel = model;
                    ++modelWrites;
                }})
    {
        link.onChange = [this] {
            ++changes;
            if (link.state() == State::connecting) opened.push_back({queue.uptime(), *link.path()});
        };
    }

    DongleSimulator& plug(const std::string& name)
    {
        dongles.push_back(std::make_unique<DongleSimulator>(queue, devices.path(), name));
        return *dongles.back();
    }

    std::string pathOf(const std::string& name) const { return (devices.path() / name).string(); }

    // Waits until the link has read everything `dongle` wrote so far: frames are read in order,
    // so once a model sent after them is stored, they were handled.
    void syncReads(DongleSimulator& dongle)
    {
        std::string marker = "sync " + std::to_string(++syncs);
        dongle.reportModel(bytesOf(marker));
        ASSERT_TRUE(pumpUntil(queue, [&] { return storedModel == marker; }));
    }

    // One tick of 0.1 s; while a port is open, its ping answered and the answer read.
    void step(DongleSimulator& dongle)
    {
        int answered = dongle.pingsAnswered();
        queue.advance(0.1);
        if (link.state() == State::disconnected) return;
        ASSERT_TRUE(pumpUntil(queue, [&] { return dongle.pingsAnswered() > answered; }));
        syncReads(dongle);
    }

    sim::SimPlatform sim;
    ManualQueue queue;
    testing::TemporaryFolder devices;
    std::string storedModel;
    int modelWrites = 0;
    int syncs = 0;
    std::vector<std::unique_ptr<DongleSimulator>> dongles;
    SerialLink link;
    int changes = 0;
    struct Opening {
        double at;
        std::string path;
    };
    std::vector<Opening> opened;
};

TEST_F(SerialLinkTest, OpensTheDongleRawAt115200AndBecomesReadyOnItsPong)
{
    DongleSimulator& dongle = plug("cu.usbmodem1101");
    link.start();
    step(dongle);

    EXPECT_EQ(link.state(), State::ready);
    EXPECT_EQ(link.ble(), BleState::secured);
    EXPECT_EQ(link.firmwareVersion(), 4);
    EXPECT_EQ(link.bondCount(), 1);
    EXPECT_EQ(changes, 2);  // opened, then ready
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].path, dongle.path().string());
    ASSERT_FALSE(dongle.received().empty());
    EXPECT_EQ(dongle.received()[0], (FrameParser::Received{rawValue(Msg::ping), {}}));

    termios line = dongle.lineSettings();
    EXPECT_EQ(cfgetospeed(&line), B115200);
    EXPECT_EQ(cfgetispeed(&line), B115200);
    EXPECT_EQ(line.c_cflag & (CREAD | CLOCAL), tcflag_t(CREAD | CLOCAL));
    EXPECT_EQ(line.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(line.c_oflag & OPOST, 0u);
    EXPECT_EQ(line.c_iflag & (ICRNL | IXON), 0u);

    // Ten pings a second while the port is open.
    std::size_t before = dongle.received().size();
    for (int i = 0; i < 10; ++i) step(dongle);
    EXPECT_EQ(dongle.received().size() - before, 10u);
}

TEST_F(SerialLinkTest, PongChangesCallOnChangeOnlyForStateBleOrBonds)
{
    DongleSimulator& dongle = plug("cu.usbmodem1101");
    link.start();
    step(dongle);
    ASSERT_EQ(link.state(), State::ready);

    struct Case {
        Bytes pong;
        bool calls;
        BleState ble;
        int firmware;
        int bonds;
    } cases[] = {
        {{2, 4, 1}, false, BleState::secured, 4, 1},  {{2, 5, 1}, false, BleState::secured, 5, 1},
        {{1, 5, 1}, true, BleState::connected, 5, 1}, {{1, 5, 3}, true, BleState::connected, 5, 3},
        {{7, 4, 1}, true, BleState::none, 4, 1},      {{7, 4, 1, 0xEE}, false, BleState::none, 4, 1},
        {{2, 4, 1}, true, BleState::secured, 4, 1},
    };
    for (const Case& c : cases) {
        dongle.setPongPayload(c.pong);
        int before = changes;
        step(dongle);
        SCOPED_TRACE(::testing::Message()
                     << "pong " << int(c.pong[0]) << " " << int(c.pong[1]) << " " << int(c.pong[2]));
        EXPECT_EQ(changes - before, c.calls ? 1 : 0);
        EXPECT_EQ(link.state(), State::ready);
        EXPECT_EQ(link.ble(), c.ble);
        EXPECT_EQ(link.firmwareVersion(), c.firmware);
        EXPECT_EQ(link.bondCount(), c.bonds);
    }
}

TEST_F(SerialLinkTest, ShortPongIsIgnoredAndTheLinkClosesAfterTheLastGoodOne)
{
    DongleSimulator& dongle = plug("cu.usbmodem1101");
    link.start();
    step(dongle);
    ASSERT_EQ(link.state(), State::ready);
    double lastGood = queue.uptime();

    dongle.setPongPayload({1, 9});
    for (int i = 0; i < 14; ++i) step(dongle);
    EXPECT_EQ(link.state(), State::ready);
    EXPECT_EQ(link.ble(), BleState::secured);
    EXPECT_EQ(link.firmwareVersion(), 4);

    int before = changes;
    while (link.state() != State::disconnected && queue.uptime() - lastGood < 2.0) step(dongle);
    EXPECT_EQ(link.state(), State::disconnected);
    EXPECT_NEAR(queue.uptime() - lastGood, 1.6, 1e-6);
    EXPECT_EQ(changes - before, 1);
    EXPECT_EQ(link.ble(), BleState::none);
    EXPECT_FALSE(link.path());
    // The last pong's firmware and bond count stay known after closing.
    EXPECT_EQ(link.firmwareVersion(), 4);
    EXPECT_EQ(link.bondCount(), 1);
}

TEST_F(SerialLinkTest, PhoneModelIsRepairedAndStoredOnlyWhenItDiffers)
{
    DongleSimulator& dongle = plug("cu.usbmodem1101");
    link.start();
    step(dongle);
    int writes = modelWrites;

    dongle.reportModel({0xFF, 0x41});
    ASSERT_TRUE(pumpUntil(queue, [&] { return modelWrites == writes + 1; }));
    EXPECT_EQ(storedModel, "\xEF\xBF\xBD"
                           "A");

    // The same model, an empty report and a canonically equal spelling write nothing.
    storedModel = "Cafe\xCC\x81";  // "Café" with a combining accent
    writes = modelWrites;
    dongle.reportModel(bytesOf("Caf\xC3\xA9"));
    dongle.sendRaw(Frame::make(Msg::phoneModel));
    dongle.sendRaw(Frame::make(Msg::clearBonds, Bytes{1}));  // not a message the link reads
    dongle.reportModel(bytesOf("Cafe\xCC\x81"));
    dongle.reportModel(bytesOf("iPhone16,1"));
    ASSERT_TRUE(pumpUntil(queue, [&] { return storedModel == "iPhone16,1"; }));
    EXPECT_EQ(modelWrites, writes + 1);
    EXPECT_EQ(link.state(), State::ready);
}

TEST_F(SerialLinkTest, FramesSplitAcrossReadsAndSeveralInOneReadAreAllTaken)
{
    DongleSimulator& dongle = plug("cu.usbmodem1101");
    dongle.setSilent(true);
    link.start();
    queue.advance(0.1);
    ASSERT_EQ(link.state(), State::connecting);

    Bytes pong = Frame::make(Msg::pong, Bytes{1, 7, 2});
    dongle.sendRaw(Bytes(pong.begin(), pong.begin() + 3));
    // The first three bytes reach the computer's end and are read before the rest is sent.
    ASSERT_TRUE(testing::pollUntil([&] { return dongle.unreadByComputer() == 3; }, 10.0));
    ASSERT_TRUE(pumpUntil(queue, [&] { return dongle.unreadByComputer() == 0; }));
    dongle.sendRaw(Bytes(pong.begin() + 3, pong.end()));
    syncReads(dongle);
    EXPECT_EQ(link.state(), State::ready);
    EXPECT_EQ(link.firmwareVersion(), 7);

    Bytes two = Frame::make(Msg::pong, Bytes{2, 8, 2});
    Bytes model = Frame::make(Msg::phoneModel, bytesOf("Pixel 9"));
    two.insert(two.end(), model.begin(), model.end());
    dongle.sendRaw(two);
    ASSERT_TRUE(pumpUntil(queue, [&] { return storedModel == "Pixel 9"; }));
    EXPECT_EQ(link.ble(), BleState::secured);
    EXPECT_EQ(link.firmwareVersion(), 8);
}

TEST_F(SerialLinkTest, UnpluggingClosesTheLinkAndTheNextScanFindsTheDongleAgain)
{
    DongleSimulator& dongle = plug("cu.usbmodem1101");
    link.start();
    step(dongle);
    ASSERT_EQ(link.state(), State::ready);

    int before = changes;
    dongle.unplug();
    ASSERT_TRUE(pumpUntil(queue, [&] { return link.state() == State::disconnected; }));
    EXPECT_EQ(changes - before, 1);
    EXPECT_EQ(link.ble(), BleState::none);

    // Nothing to find while it is away; found by the next scan, about a second at most, once it
    // is back.
    for (int i = 0; i < 25; ++i) queue.advance(0.1);
    EXPECT_EQ(link.state(), State::disconnected);
    dongle.plugIn();
    double pluggedAt = queue.uptime();
    while (link.state() == State::disconnected && queue.uptime() - pluggedAt < 5.0) step(dongle);
    EXPECT_LE(queue.uptime() - pluggedAt, 1.1 + 1e-6);
    EXPECT_EQ(link.state(), State::ready);
    EXPECT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened.back().path, dongle.path().string());
}

TEST_F(SerialLinkTest, SendWritesFramesAndDoesNothingWithoutAPort)
{
    link.send(Frame::make(Msg::home));
    EXPECT_EQ(changes, 0);

    DongleSimulator& dongle = plug("cu.usbmodem1101");
    link.start();
    step(dongle);
    link.send(Frame::mouseMove(16, -2));
    ASSERT_TRUE(pumpUntil(queue, [&] { return dongle.received().back().type == rawValue(Msg::mouseMove); }));
    EXPECT_EQ(Frame::make(Msg(dongle.received().back().type), dongle.received().back().payload),
              Frame::mouseMove(16, -2));
}

TEST_F(SerialLinkTest, WriteThatWouldBlockDropsTheFrameAndOtherWriteErrorsClose)
{
    DongleSimulator& dongle = plug("cu.usbmodem1101");
    link.start();
    step(dongle);

    // A dongle that stops reading fills the line; the frames that do not fit are lost and the
    // link stays up.
    dongle.setReading(false);
    constexpr int kFrames = 40000;
    int before = changes;
    for (int i = 0; i < kFrames; ++i) link.send(Frame::keys(0, {}));
    EXPECT_EQ(link.state(), State::ready);
    EXPECT_EQ(changes, before);
    dongle.setReading(true);
    ASSERT_TRUE(pumpUntil(queue, [&] {
        link.send(Frame::make(Msg::home));
        return !dongle.received().empty() && dongle.received().back().type == rawValue(Msg::home);
    }));
    auto keys = std::count_if(dongle.received().begin(), dongle.received().end(),
                              [](const FrameParser::Received& f) { return f.type == rawValue(Msg::keys); });
    EXPECT_GT(keys, 0);
    EXPECT_LT(keys, kFrames);

    // With the dongle gone the write fails outright, which closes the link.
    dongle.unplug();
    link.send(Frame::make(Msg::home));
    EXPECT_EQ(link.state(), State::disconnected);
    EXPECT_EQ(changes, before + 1);
}

TEST_F(SerialLinkTest, PongLeftInAReadAfterTheOwnerClosedTheLinkIsNotTaken)
{
    DongleSimulator& dongle = plug("cu.usbmodem1101");
    link.start();
    step(dongle);
    ASSERT_EQ(link.state(), State::ready);

    // The owner reacts to the Bluetooth change by writing to a dongle that has just gone: the
    // failed write closes the link while the rest of the read is still unparsed.
    link.onChange = [&] {
        ++changes;
        if (link.ble() == BleState::connected) {
            dongle.unplug();
            link.send(Frame::make(Msg::modeChange));
        }
    };
    Bytes pongs = Frame::make(Msg::pong, Bytes{1, 4, 1});
    Bytes secured = Frame::make(Msg::pong, Bytes{2, 4, 1});
    pongs.insert(pongs.end(), secured.begin(), secured.end());
    dongle.sendRaw(pongs);
    ASSERT_TRUE(pumpUntil(queue, [&] { return link.state() != State::ready || link.ble() != BleState::secured; }));
    queue.runUntilIdle();
    EXPECT_EQ(link.state(), State::disconnected);
    EXPECT_EQ(link.ble(), BleState::none);
    EXPECT_FALSE(link.path());
}

TEST_F(SerialLinkTest, DeviceThatCannotBeOpenedIsSetAsideWithoutAChange)
{
    std::filesystem::create_symlink(devices.path() / "missing", devices.path() / "cu.usbmodem0001");
    DongleSimulator& dongle = plug("cu.usbmodem1101");
    link.start();
    queue.advance(0.1);
    EXPECT_EQ(link.state(), State::disconnected);
    EXPECT_EQ(changes, 0);

    // One device per scan, and the next scan a second later skips the one that failed.
    queue.advance(1.0);
    EXPECT_EQ(link.state(), State::disconnected);
    queue.advance(0.1);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].path, dongle.path().string());
}

// Silent devices: which one each scan opens, by the platform's names.
// Counts how often a file in a folder is replaced: every atomic write renames a new file onto it.
// Count often: inotify folds identical events that wait unread into one.
class FileReplacements {
public:
    FileReplacements(const std::filesystem::path& folder, std::string name)
        : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), name_(std::move(name))
    {
        ::inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO);
    }
    ~FileReplacements() { ::close(fd_); }

    int count()
    {
        alignas(inotify_event) char buffer[64 * 1024];
        ssize_t n;
        while ((n = ::read(fd_, buffer, sizeof buffer)) > 0) {
            for (char* at = buffer; at < buffer + n;) {
                auto* event = reinterpret_cast<inotify_event*>(at);
                if (event->len > 0 && name_ == event->name) ++count_;
                at += sizeof(inotify_event) + event->len;
            }
        }
        return count_;
    }

private:
    int fd_;
    std::string name_;
    int count_ = 0;
};

// The dongle reporting a new model a hundred times a second for ten seconds, through the
// application's own settings file: the file is written about once a second, never on the main
// queue, and the last model is the one kept.
TEST(SerialLinkSettings, ModelFloodIsWrittenAtMostOncePerSecondAndTheLastModelIsKept)
{
    sim::SimPlatform sim;
    ManualQueue queue;
    testing::TemporaryFolder devices;
    testing::TemporaryFolder config;
    const auto file = config.path() / "defaults.json";
    Platform platform = sim.platform();
    auto defaults = std::make_shared<linux_desktop::JsonFileDefaults>(file, queue.makeQueue("writes"));
    platform.defaults = defaults;
    Settings settings(platform);
    queue.advance(2.0);  // the start-up's own writes

    // Wired to the settings as the application wires it.
    SerialLink link(
        queue, queue, sim.serialPorts, {devices.path().string(), {"cu.usbmodem"}},
        {[&] { return settings.phoneModel(); }, [&](const std::string& model) { settings.setPhoneModel(model); }});
    DongleSimulator dongle(queue, devices.path(), "cu.usbmodem1101");
    link.start();
    queue.advance(1.1);
    ASSERT_TRUE(pumpUntil(queue, [&] { return link.state() == State::ready; }));

    FileReplacements writes(config.path(), file.filename());
    std::string model;
    for (int i = 0; i < 1000; ++i) {
        model = (i % 2 ? "iPhone16," : "iPhone15,") + std::to_string(i);
        dongle.reportModel(bytesOf(model));
        ASSERT_TRUE(pumpUntil(queue, [&] { return settings.phoneModel() == model; }));
        queue.advance(0.01);
        writes.count();
    }
    EXPECT_LE(writes.count(), 11);
    EXPECT_GE(writes.count(), 9);

    // What is still pending is written when the program ends.
    defaults->flush();
    EXPECT_EQ(linux_desktop::JsonFileDefaults(file, queue.makeQueue("reread")).string("phoneModel"), model);

    // The same model again changes nothing and writes nothing: after a hundred repeats and a new
    // model behind them, the file was written once more.
    int before = writes.count();
    for (int i = 0; i < 100; ++i) dongle.reportModel(bytesOf(model));
    dongle.reportModel(bytesOf("Pixel 9"));
    ASSERT_TRUE(pumpUntil(queue, [&] { return settings.phoneModel() == "Pixel 9"; }));
    queue.advance(2.0);
    EXPECT_EQ(writes.count(), before + 1);
}

struct ScanCase {
    const char* platform;
    std::string prefix;
    std::vector<std::string> names;  // created in this order; the first two match and never answer
    std::string first, second;
    friend void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.platform; }
};

class SerialLinkScan : public SerialLinkTest, public ::testing::WithParamInterface<ScanCase> {
protected:
    SerialLinkScan() : SerialLinkTest({GetParam().prefix}) {}
};

TEST_P(SerialLinkScan, SilentDevicesAreTriedInNameOrderAndSetAsideForTenSeconds)
{
    for (const std::string& name : GetParam().names) plug(name).setSilent(true);
    link.start();
    for (int i = 0; i < 130; ++i) queue.advance(0.1);

    std::vector<std::string> paths;
    for (const Opening& o : opened) paths.push_back(o.path);
    std::string first = pathOf(GetParam().first), second = pathOf(GetParam().second);
    ASSERT_EQ(paths, (std::vector<std::string>{first, second, first}));

    double start = opened[0].at;
    // Silent for 1.5 s: closed at the next tick and the path set aside.
    double firstClosed = start + 1.6;
    // The next scan comes more than a second after the one that opened the first device.
    EXPECT_NEAR(opened[1].at - start, 1.7, 1e-6);
    // The first device is opened again only once its ten seconds are over, at the next scan.
    EXPECT_GT(opened[2].at - firstClosed, 10.0);
    EXPECT_LT(opened[2].at - firstClosed, 11.2);
    // Each opening and each close called onChange.
    EXPECT_EQ(changes, 5);
}

INSTANTIATE_TEST_SUITE_P(
    Platforms, SerialLinkScan,
    ::testing::Values(ScanCase{"macOS",
                               "cu.usbmodem",
                               {"cu.usbmodem2101", "cu.usbmodem1101", "tty.usbmodem1101"},
                               "cu.usbmodem1101",
                               "cu.usbmodem2101"},
                      ScanCase{"Linux", "ttyACM", {"ttyACM1", "ttyACM0", "ttyS0", "ttyUSB0"}, "ttyACM0", "ttyACM1"}),
    [](const auto& info) { return std::string(info.param.platform); });

}  // namespace
}  // namespace quarn
