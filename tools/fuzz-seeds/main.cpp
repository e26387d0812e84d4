// fuzz-seeds: writes the seed inputs of every fuzz target, built with the program's own encoders,
// a real handshake between our two ends and settings files written by the settings model itself,
// so that fuzzing starts from genuine messages.
//
//   fuzz-seeds [FOLDER]
//
// FOLDER defaults to fuzz/corpus; each target's seeds go to FOLDER/<Target>/, one file each.
// (UsbMuxReplyFuzzer's seeds, whole usbmuxd replies, are kept as they are.) The
// seeds are checked in; run this again only when a message format changes.

#include "dongle/Frame.hpp"
#include "model/Settings.hpp"
#include "platform/linux/JsonFileDefaults.hpp"
#include "platform/linux/SyslogSystemLog.hpp"
#include "platform/linux/XdgAutostartLoginItems.hpp"
#include "support/TemporaryFolder.hpp"
#include "support/XSettingsProperty.hpp"
#include "transport/link/ClientHandshake.hpp"
#include "transport/link/RecordCipher.hpp"
#include "transport/link/SecureWire.hpp"
#include "transport/link/ServerHandshake.hpp"
#include "transport/link/X25519Key.hpp"
#include "transport/wire/DisplayHello.hpp"
#include "transport/wire/KeyEvent.hpp"
#include "transport/wire/MacInfo.hpp"
#include "transport/wire/PointerEvent.hpp"
#include "transport/wire/RemoteSettings.hpp"
#include "transport/wire/SwipeGesture.hpp"
#include "transport/wire/TouchEvent.hpp"
#include "transport/wire/Wire.hpp"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using namespace quarn;
namespace fs = std::filesystem;

fs::path root = "fuzz/corpus";

void write(const std::string& target, const std::string& name, const Bytes& data)
{
    fs::path folder = root / target;
    fs::create_directories(folder);
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    if (!out) throw std::runtime_error("cannot write " + (folder / name).string());
}

// A leading byte, then the rest: most targets read their mode or piece size from the first byte.
Bytes after(std::uint8_t first, const Bytes& rest)
{
    Bytes out{first};
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

RemoteSettings phoneSettings()
{
    RemoteSettings settings;
    settings.videoQuality = "high";
    settings.displaySize = "standard";
    settings.notebookFit = true;
    settings.keyboardLayout = "jis";
    settings.trackpadSpeed = 1.25;
    settings.avoidCorners = false;
    return settings;
}

struct PhoneMessages {
    Bytes hello = *DisplayHello{1178, 2556, 3, "Phone", "iPhone16,1", "A1B2C3D4-E5F6-0000", true, false}.encode();
    Bytes settings = *phoneSettings().encode();
    Bytes welcome = *MacInfo{"0123456789abcdef", "Mac", "laptop"}.encode();
    Bytes touch = TouchEvent{TouchEvent::Phase::move, 0.25f, 0.75f, 0.01f, -0.02f}.encode();
    Bytes key = KeyEvent{0x24, true}.encode();
    Bytes pointer = PointerEvent{PointerEvent::Kind::scroll, 1.5f, -3.0f}.encode();
    Bytes gesture{static_cast<std::uint8_t>(SwipeGesture::left)};

    // What a phone sends on a connection after the handshake, frame after frame.
    Bytes stream() const
    {
        return concat({Wire::frame(WireType::hello, hello), Wire::frame(WireType::settings, settings),
                       Wire::frame(WireType::touch, touch), Wire::frame(WireType::key, key),
                       Wire::frame(WireType::pointer, pointer), Wire::frame(WireType::gesture, gesture),
                       Wire::frame(WireType::ack, {}), Wire::frame(WireType::snapshotRequest, {})});
    }
};

void handshakeSeeds(const PhoneMessages& phone)
{
    const Ed25519PrivateKey mac;
    const Ed25519PrivateKey phoneKey;
    ClientHandshake client(phoneKey);
    ServerHandshake server(mac);
    Bytes m2 = server.receiveM1(client.m1());
    auto reply = client.receive(m2);
    server.receiveM3(reply.m3);  // throws unless the handshake is whole

    // The client fuzzer: a genuine m2 left as it is (mode 1 with nothing mixed in), and another
    // session's m2 taken as an arbitrary one.
    write("ClientHandshakeFuzzer", "genuine-m2-unmixed", after(1, Bytes(ServerHandshake::kM2Size, 0)));
    write("ClientHandshakeFuzzer", "other-session-m2", after(0, m2));

    // The server fuzzer: another session's m1 and m3 as arbitrary messages, and a built m1 with a
    // real ephemeral key whose m3 is left as it is.
    write("ServerHandshakeFuzzer", "other-session-m1-m3", after(0, concat({client.m1(), reply.m3})));
    Bytes ephemeral = X25519PrivateKey().publicKey();
    Bytes built =
        concat({ephemeral, SecureWire::random(ServerHandshake::kNonceSize), Bytes(ServerHandshake::kM3Size, 0)});
    write("ServerHandshakeFuzzer", "built-handshake", after(1, built));

    // The record reader: the handshake's records, and the phone's sealed messages as records.
    Bytes handshakeRecords =
        concat({SecureWire::record(client.m1()), SecureWire::record(m2), SecureWire::record(reply.m3)});
    write("RecordReaderFuzzer", "handshake-records", concat({Bytes{0, 16}, handshakeRecords}));
    RecordCipher sealer(reply.result.sendKey);
    Bytes sealed = concat({sealer.sealRecord(Wire::frame(WireType::hello, phone.hello)),
                           sealer.sealRecord(Wire::frame(WireType::touch, phone.touch)),
                           sealer.sealRecord(Wire::frame(WireType::key, phone.key))});
    write("RecordReaderFuzzer", "sealed-records", concat({Bytes{1, 63}, sealed}));
}

void wireSeeds(const PhoneMessages& phone)
{
    write("WireReaderFuzzer", "phone-stream-whole", after(255, phone.stream()));
    write("WireReaderFuzzer", "phone-stream-in-pieces", after(6, phone.stream()));

    const std::pair<const char*, const Bytes*> payloads[] = {
        {"hello", &phone.hello}, {"settings", &phone.settings}, {"welcome", &phone.welcome}, {"touch", &phone.touch},
        {"key", &phone.key},     {"pointer", &phone.pointer},   {"gesture", &phone.gesture},
    };
    for (const auto& [name, payload] : payloads) write("WirePayloadFuzzer", name, *payload);
}

void dongleSeeds()
{
    Bytes pong = Frame::make(Msg::pong, Bytes{0x02, 0x04, 0x01});
    Bytes model = Frame::make(Msg::phoneModel, bytesOf("iPhone16,1"));
    write("FrameParserFuzzer", "pong", pong);
    write("FrameParserFuzzer", "phone-model", model);
    // Line noise before the first sync byte, and a model whose payload holds sync bytes.
    write("FrameParserFuzzer", "noise-then-frames",
          concat({Bytes{0x00, 0x31, 0xFF}, pong, Frame::make(Msg::phoneModel, Bytes{0xA5, 0x31, 0x00, 0xA5}), model}));
}

void xsettingsSeeds()
{
    for (bool big : {false, true}) {
        testing::XSettingsProperty property(big);
        property.string("Net/ThemeName", "Adwaita")
            .colour("Gtk/Colour")
            .integer("Net/CursorBlinkTime", 1200)
            .integer("Net/DoubleClickTime", 400);
        write("XSettingsFuzzer", big ? "big-endian" : "little-endian", property.data(4));
    }
}

Bytes fileBytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Settings files as the program writes them: the model's own start-up and assignments through the
// file store, each file taken as it stands once the store has written it.
void settingsFileSeeds()
{
    testing::TemporaryFolder folder;
    const fs::path file = folder.path() / "defaults.json";
    Platform platform;
    platform.loginItems =
        std::make_shared<linux_desktop::XdgAutostartLoginItems>(folder.path() / "quarn.desktop", "quarn");
    platform.systemLog = std::make_shared<linux_desktop::SyslogSystemLog>();
    auto defaults = std::make_shared<linux_desktop::JsonFileDefaults>(file);
    platform.defaults = defaults;

    Settings settings(platform);
    defaults->set("didShowSettings", true);
    defaults->flush();
    write("DefaultsDocumentFuzzer", "first-start", fileBytes(file));

    settings.setPhoneModel("iPhone16,1");
    settings.setEdge(Edge::left);
    settings.setEdgeDisplay("37D8832A-2D66-02CA-B9F7-8F30A301B230");
    settings.setEdgeAlong(0.375);
    settings.setHotkey(Hotkey{49, 0x120000});
    Bytes key;
    for (std::uint8_t i = 0; i < 32; ++i) key.push_back(i);
    settings.setPairedPhones({PairedPhone{key, "Phone", "iPhone16,1", Date{760000000.25}},
                              PairedPhone{Bytes(32, 0xA5), "Pixel \xE2\x80\x94 9", "Pixel 9", Date{0}}});
    defaults->flush();
    const Bytes inUse = fileBytes(file);
    write("DefaultsDocumentFuzzer", "phone-and-dongle", inUse);

    // The same in the indented layout that earlier versions wrote, with entries this version does
    // not read: another version's types and a legacy key.
    auto document = nlohmann::json::parse(inUse);
    document["allowedDisplayClients"] = {{"type", "data"}, {"value", "AAEC"}};
    document["lastSync"] = {{"type", "date"}, {"value", "2026-12-17T08:00:00Z"}, {"zone", "JST"}};
    document["recentLayouts"] = {{"type", "array"}, {"value", {{{"edge", "top"}, {"along", 0.5}}, nullptr}}};
    write("DefaultsDocumentFuzzer", "other-version", bytesOf(document.dump(2)));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 2) {
        std::fprintf(stderr, "usage: fuzz-seeds [FOLDER]\n");
        return 2;
    }
    if (argc == 2) root = argv[1];
    try {
        PhoneMessages phone;
        handshakeSeeds(phone);
        wireSeeds(phone);
        dongleSeeds();
        xsettingsSeeds();
        settingsFileSeeds();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fuzz-seeds: %s\n", e.what());
        return 1;
    }
    std::printf("seeds written to %s\n", root.c_str());
    return 0;
}
