// phone-sim: a phone's receiver app on the command line. Connects to the Mac side, finishes the
// secure handshake, says hello with the given sizes, prints the verification code, the welcome
// and every message received (video only as a count), acks each video message, and leaves
// cleanly on Ctrl-C. With --listen it waits instead on 127.0.0.1 at that port for the Mac to
// connect, as the app does on its port 47822 for a phone attached by USB (run usbmux-sim to
// carry the Mac's USB path there). With --record it writes the video it receives to FILE as a
// raw Annex B stream (parameter sets before each key frame) that ffplay and ffmpeg play. It is a
// new phone at every run, unless --key FILE keeps its identity there (made at the first run), so
// that the Mac lets it in again without asking, as it does a phone it knows.
//
//   phone-sim [--host 127.0.0.1] [--port 47821] [--width 1178] [--height 2556] [--scale 3]
//             [--name "phone-sim"] [--mirror] [--hevc] [--listen 47822] [--record FILE]
//             [--key FILE]

#include "base/ThreadQueue.hpp"
#include "support/AnnexBStream.hpp"
#include "support/PhoneApp.hpp"
#include "transport/link/CryptoError.hpp"
#include "transport/net/Listener.hpp"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using namespace quarn;

struct Arguments {
    std::string host = "127.0.0.1";
    std::uint16_t port = 47821;
    std::uint16_t listenPort = 0;  // 0: connect to host and port instead
    std::string recordPath;        // empty: the video is only counted
    std::string keyPath;           // empty: a new identity
    DisplayHello hello{1178, 2556, 3, "phone-sim", "iPhone16,1", "5048-4F4E-4553-494D", std::nullopt, std::nullopt};
};

[[noreturn]] void usage()
{
    std::fprintf(stderr, "usage: phone-sim [--host ADDRESS] [--port N] [--width N] [--height N] [--scale N] "
                         "[--name TEXT] [--mirror] [--hevc] [--listen N] [--record FILE] [--key FILE]\n");
    std::exit(2);
}

long number(const char* text, long low, long high)
{
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (!end || *end != '\0' || value < low || value > high) usage();
    return value;
}

Arguments parse(int argc, char** argv)
{
    Arguments a;
    for (int i = 1; i < argc; ++i) {
        std::string flag = argv[i];
        if (flag == "--mirror") {
            a.hello.mirror = true;
            continue;
        }
        if (flag == "--hevc") {
            a.hello.hevc = true;
            continue;
        }
        if (i + 1 >= argc) usage();
        const char* value = argv[++i];
        if (flag == "--host") a.host = value;
        else if (flag == "--port") a.port = static_cast<std::uint16_t>(number(value, 1, 65535));
        else if (flag == "--width") a.hello.pixelWidth = number(value, 1, 100000);
        else if (flag == "--height") a.hello.pixelHeight = number(value, 1, 100000);
        else if (flag == "--scale") a.hello.scale = number(value, 1, 10);
        else if (flag == "--name") a.hello.name = value;
        else if (flag == "--listen") a.listenPort = static_cast<std::uint16_t>(number(value, 1, 65535));
        else if (flag == "--record") a.recordPath = value;
        else if (flag == "--key") a.keyPath = value;
        else usage();
    }
    return a;
}

void say(const std::string& line)
{
    std::fprintf(stderr, "phone-sim: %s\n", line.c_str());
}

// The identity kept in `path` (its 32-byte seed): read when the file exists, else made and
// written there, readable by the user alone. None when the file holds no key or cannot be made.
std::optional<Ed25519PrivateKey> keptIdentity(const std::string& path)
{
    if (std::ifstream in{path, std::ios::binary}) {
        const Bytes seed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        try {
            return Ed25519PrivateKey::fromRaw(seed);
        } catch (const CryptoError&) {
            say(path + " holds no key");
            return std::nullopt;
        }
    }
    Ed25519PrivateKey identity;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::error_code error;
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::replace, error);
    const Bytes seed = identity.rawRepresentation();
    out.write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
    out.flush();
    if (!out || error) {
        say("cannot write " + path);
        return std::nullopt;
    }
    return identity;
}

// Writes the video to the recording: each config's parameter sets go in front of the next frame,
// and nothing before the first config (frames without their parameter sets do not decode).
void record(const WireReader::Frame& frame, testing::AnnexBStream& stream, std::ofstream& recording)
{
    if (frame.type == WireType::config || frame.type == WireType::configHEVC) {
        if (!stream.setConfig(frame.payload)) say("a config message that does not parse was left out");
        return;
    }
    if (frame.type != WireType::video || frame.payload.empty() || !stream.configured()) return;
    // The payload's first byte is the key flag; the encoded frame follows.
    std::optional<Bytes> bytes = stream.frame(Bytes(frame.payload.begin() + 1, frame.payload.end()));
    if (!bytes) {
        say("a video message that does not parse was left out");
        return;
    }
    recording.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
    recording.flush();
}

}  // namespace

int main(int argc, char** argv)
{
    const Arguments arguments = parse(argc, argv);

    // Ctrl-C and termination are taken by the main thread below; the phone runs on its queue.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    std::ofstream recording;
    if (!arguments.recordPath.empty()) {
        recording.open(arguments.recordPath, std::ios::binary | std::ios::trunc);
        if (!recording) {
            say("cannot write " + arguments.recordPath);
            return 1;
        }
    }
    testing::AnnexBStream stream;
    std::optional<Ed25519PrivateKey> identity;
    if (!arguments.keyPath.empty()) {
        identity = keptIdentity(arguments.keyPath);
        if (!identity) return 1;
    }

    ThreadQueue queue("phone-sim");
    std::shared_ptr<testing::PhoneApp> phone;
    std::shared_ptr<Listener> listener;
    int videoFrames = 0;
    // The Mac ended the connection (or it never came up): a failed run.
    std::atomic<bool> lost = false;
    // Progress of the video without a line per frame.
    constexpr int kVideoReportEvery = 60;

    queue.async([&] {
        phone = testing::PhoneApp::make(queue, {.ackVideo = true, .keepVideo = false, .identity = identity});
        phone->onSecure = [&](const std::string& code) {
            say("verification code " + code);
            phone->sendHello(arguments.hello);
        };
        phone->onFrame = [&](const WireReader::Frame& frame) {
            if (recording.is_open()) record(frame, stream, recording);
            if (frame.type == WireType::video) {
                if (++videoFrames % kVideoReportEvery == 1) say("video frames " + std::to_string(videoFrames));
                return;
            }
            if (frame.type == WireType::welcome) {
                if (auto info = MacInfo::decode(frame.payload)) {
                    say("welcome from " + info->name + " (id " + info->id + ", " + info->kind + ")");
                    return;
                }
            }
            say("received " + std::string(name(frame.type)) + " (" + std::to_string(frame.payload.size()) +
                " bytes)");
        };
        phone->onEnd = [&](const std::optional<LinkError>& error) {
            say("connection ended" + (error ? ": " + error->text() : std::string()));
            lost = true;
            ::kill(::getpid(), SIGTERM);
        };
        if (arguments.listenPort == 0) {
            phone->connect(arguments.host, arguments.port);
            say("connecting to " + arguments.host + " port " + std::to_string(arguments.port));
            return;
        }
        try {
            listener = Listener::create(arguments.listenPort, {}, "127.0.0.1");
        } catch (const ConnectionError& error) {
            say(std::string("cannot listen: ") + error.what());
            lost = true;
            ::kill(::getpid(), SIGTERM);
            return;
        }
        // The app takes the first connection the Mac opens, and only that one.
        listener->setNewConnectionHandler([&, taken = false](std::shared_ptr<Connection> connection) mutable {
            if (taken) return;
            taken = true;
            say("the Mac connected");
            listener->cancel();
            phone->start(std::move(connection));
        });
        listener->start(queue);
        say("waiting for the Mac on 127.0.0.1 port " + std::to_string(arguments.listenPort));
    });

    int received = 0;
    sigwait(&stopSignals, &received);
    const bool failed = lost;
    queue.async([&] {
        say("video frames " + std::to_string(videoFrames) + " in all");
        phone->onEnd = nullptr;
        phone->close();
        if (listener) listener->cancel();
    });
    queue.drain();
    return failed ? 1 : 0;
}
