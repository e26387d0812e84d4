// phone-sim: a phone's receiver app on the command line. Connects to the program, finishes the
// secure handshake, says hello with the given sizes, prints the verification code, the welcome
// and every message received (video only as a count), acks each video message, and leaves
// cleanly on Ctrl-C. With --listen it waits instead on 127.0.0.1 at that port for the computer
// to connect, as the app does on its port 47822 for a phone attached by USB (run usbmux-sim to
// carry the program's USB path there). With --record it writes the video it receives to FILE as a
// raw Annex B stream (parameter sets before each key frame) that ffplay and ffmpeg play. With
// --identity it keeps its identity key in FILE (made on first use), so the program remembers it as
// the same phone from one run to the next; without, every run is a phone seen for the first time.
// Lines on standard input are sent as the phone's input once it is welcomed: "touch down|move|up
// X Y" (fractions of the picture) and "key CODE down|up" (a Mac key code).
// With --first-bytes-after it connects, then waits MS milliseconds before its first bytes, as a
// phone one Wi-Fi round trip away.
//
//   phone-sim [--host 127.0.0.1] [--port 47821] [--width 1178] [--height 2556] [--scale 3]
//             [--name "phone-sim"] [--mirror] [--hevc] [--listen 47822] [--record FILE]
//             [--identity FILE] [--first-bytes-after MS]

#include "base/ThreadQueue.hpp"
#include "support/AnnexBStream.hpp"
#include "support/PhoneApp.hpp"
#include "transport/net/Listener.hpp"
#include "transport/net/SocketConnection.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <variant>

namespace {

using namespace quarn;

struct Arguments {
    std::string host = "127.0.0.1";
    std::uint16_t port = 47821;
    std::uint16_t listenPort = 0;  // 0: connect to host and port instead
    int firstBytesAfterMs = 0;
    std::string recordPath;    // empty: the video is only counted
    std::string identityPath;  // empty: a new identity key for this run
    DisplayHello hello{1178, 2556, 3, "phone-sim", "iPhone16,1", "5048-4F4E-4553-494D", std::nullopt, std::nullopt};
};

constexpr const char* kUsage = "usage: phone-sim [--host ADDRESS] [--port N] [--width N] [--height N] [--scale N] "
                               "[--name TEXT] [--mirror] [--hevc] [--listen N] [--record FILE] [--identity FILE] "
                               "[--first-bytes-after MS]\n";

// What --help prints: the usage line, then what each option does.
constexpr const char* kHelp =
    "Plays a phone's receiver app against KALVENO Quarn: it connects (or, with --listen, waits for\n"
    "the computer as an app on a USB-attached phone does), prints the verification code to compare\n"
    "with the program's dialog, says hello with the screen below, acks and counts the video, and\n"
    "prints what it receives. Ctrl-C ends it. Once welcomed it sends what it reads on standard\n"
    "input as the phone's input: \"touch down|move|up X Y\" (fractions of the picture) and\n"
    "\"key CODE down|up\" (a Mac key code), one a line.\n"
    "\n"
    "  --host ADDRESS   the computer to connect to (default 127.0.0.1)\n"
    "  --port N         its port (default 47821; use the one the program printed if it took another)\n"
    "  --width N        the phone's screen width in pixels (default 1178)\n"
    "  --height N       the phone's screen height in pixels (default 2556)\n"
    "  --scale N        pixels per point of the phone's screen, 1 to 10 (default 3)\n"
    "  --name TEXT      the phone's name, shown in the program's dialog and lines (default phone-sim)\n"
    "  --mirror         ask to mirror the main display instead of extending the desktop\n"
    "  --hevc           say the phone decodes HEVC too (the program uses it only with a hardware\n"
    "                   encoder)\n"
    "  --listen N       wait on port N for the computer instead of connecting (47822 with usbmux-sim)\n"
    "  --record FILE    write the video received to FILE as a raw H.264 (or HEVC) stream that\n"
    "                   ffplay plays; without it the video is only counted\n"
    "  --identity FILE  keep the phone's identity key in FILE (made at the first run), so that the\n"
    "                   program remembers the phone once allowed; without it each run is a new phone\n"
    "  --first-bytes-after MS\n"
    "                   wait MS milliseconds after connecting before the first bytes, as a phone one\n"
    "                   Wi-Fi round trip away\n"
    "  -h, --help       print this help\n";

[[noreturn]] void usage()
{
    std::fputs(kUsage, stderr);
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
        if (flag == "--help" || flag == "-h") {
            std::fputs(kUsage, stdout);
            std::fputs(kHelp, stdout);
            std::exit(0);
        }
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
        else if (flag == "--identity") a.identityPath = value;
        else if (flag == "--first-bytes-after") a.firstBytesAfterMs = number(value, 0, 10000);
        else usage();
    }
    return a;
}

// A TCP connection to a numeric address, made before it returns, non-blocking; -1 when none.
int connectedSocket(const std::string& host, std::uint16_t port)
{
    addrinfo hints{};
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return -1;
    int fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, found->ai_addr, found->ai_addrlen) != 0) {
        ::close(fd);
        fd = -1;
    }
    ::freeaddrinfo(found);
    if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

void say(const std::string& line)
{
    std::fprintf(stderr, "phone-sim: %s\n", line.c_str());
}

// The identity key kept in `path` as its raw 32-byte seed, made and written there (mode 0600)
// when the file does not exist yet; none when it cannot be read or written.
std::optional<Ed25519PrivateKey> keptIdentity(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (in) {
        Bytes seed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (seed.size() != Ed25519PrivateKey::kSize) return std::nullopt;
        return Ed25519PrivateKey::fromRaw(seed);
    }
    Ed25519PrivateKey key;
    const Bytes seed = key.rawRepresentation();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return std::nullopt;
    const bool written = ::write(fd, seed.data(), seed.size()) == static_cast<ssize_t>(seed.size());
    ::close(fd);
    if (!written) return std::nullopt;
    return key;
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

using Input = std::variant<TouchEvent, KeyEvent>;

// One line of standard input as the phone's input; none when it is not one.
std::optional<Input> inputLine(const std::string& line)
{
    std::istringstream words(line);
    std::string kind;
    std::string what;
    words >> kind >> what;
    if (kind == "touch") {
        float x = 0;
        float y = 0;
        if (!(words >> x >> y)) return std::nullopt;
        if (what == "down") return TouchEvent{TouchEvent::Phase::down, x, y, 0, 0};
        if (what == "move") return TouchEvent{TouchEvent::Phase::move, x, y, 0, 0};
        if (what == "up") return TouchEvent{TouchEvent::Phase::up, x, y, 0, 0};
        return std::nullopt;
    }
    if (kind == "key") {
        std::string direction;
        words >> direction;
        const char* text = what.c_str();
        char* end = nullptr;
        const long code = std::strtol(text, &end, 10);
        if (what.empty() || *end != '\0' || code < 0 || code > 0xFFFF || (direction != "down" && direction != "up")) {
            return std::nullopt;
        }
        return KeyEvent{static_cast<std::uint16_t>(code), direction == "down"};
    }
    return std::nullopt;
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

    std::optional<Ed25519PrivateKey> identity;
    if (!arguments.identityPath.empty()) {
        identity = keptIdentity(arguments.identityPath);
        if (!identity) {
            say("cannot keep an identity key in " + arguments.identityPath);
            return 1;
        }
    }

    std::ofstream recording;
    if (!arguments.recordPath.empty()) {
        recording.open(arguments.recordPath, std::ios::binary | std::ios::trunc);
        if (!recording) {
            say("cannot write " + arguments.recordPath);
            return 1;
        }
    }
    testing::AnnexBStream stream;

    IoReactor reactor;
    ThreadQueue queue("phone-sim");
    std::shared_ptr<testing::PhoneApp> phone;
    std::shared_ptr<Listener> listener;
    int videoFrames = 0;
    // The computer ended the connection (or it never came up): a failed run.
    std::atomic<bool> lost = false;
    // Progress of the video without a line per frame: the first frame, then at most a second
    // apart while frames arrive (they come only when the picture changes).
    constexpr auto kVideoReportInterval = std::chrono::seconds(1);
    std::optional<std::chrono::steady_clock::time_point> lastVideoReport;

    queue.async([&] {
        phone = testing::PhoneApp::make(queue, {.ackVideo = true, .keepVideo = false, .identity = identity});
        phone->onSecure = [&](const std::string& code) {
            say("verification code " + code);
            phone->sendHello(arguments.hello);
        };
        phone->onFrame = [&](const WireReader::Frame& frame) {
            if (recording.is_open()) record(frame, stream, recording);
            if (frame.type == WireType::video) {
                ++videoFrames;
                const auto now = std::chrono::steady_clock::now();
                if (!lastVideoReport || now - *lastVideoReport >= kVideoReportInterval) {
                    lastVideoReport = now;
                    say("video frames " + std::to_string(videoFrames));
                }
                return;
            }
            if (frame.type == WireType::welcome) {
                if (auto info = MacInfo::decode(frame.payload)) {
                    say("welcome from " + info->name + " (id " + info->id + ", " + info->kind + ")");
                    return;
                }
            }
            say("received " + std::string(name(frame.type)) + " (" + std::to_string(frame.payload.size()) + " bytes)");
            if (frame.type == WireType::denied) {
                say("the computer refused this phone: its mode must be Extended display, and a new phone must be "
                    "allowed in its dialog");
            }
        };
        phone->onEnd = [&](const std::optional<LinkError>& error) {
            say("connection ended" + (error ? ": " + error->text() : std::string()));
            lost = true;
            ::kill(::getpid(), SIGTERM);
        };
        if (arguments.listenPort == 0 && arguments.firstBytesAfterMs > 0) {
            const int fd = connectedSocket(arguments.host, arguments.port);
            if (fd < 0) {
                say("cannot connect to " + arguments.host + " port " + std::to_string(arguments.port));
                lost = true;
                ::kill(::getpid(), SIGTERM);
                return;
            }
            say("connected to " + arguments.host + " port " + std::to_string(arguments.port) + "; first bytes in " +
                std::to_string(arguments.firstBytesAfterMs) + " ms");
            queue.asyncAfter(arguments.firstBytesAfterMs / 1000.0,
                             [&phone, &reactor, fd] { phone->start(SocketConnection::adopt(reactor, fd)); });
            return;
        }
        if (arguments.listenPort == 0) {
            phone->connect(reactor, arguments.host, arguments.port);
            say("connecting to " + arguments.host + " port " + std::to_string(arguments.port));
            return;
        }
        try {
            listener = Listener::create(reactor, arguments.listenPort, {}, "127.0.0.1");
        } catch (const ConnectionError& error) {
            say(std::string("cannot listen: ") + error.what());
            lost = true;
            ::kill(::getpid(), SIGTERM);
            return;
        }
        // The app takes the first connection the computer opens, and only that one.
        listener->setNewConnectionHandler([&, taken = false](std::shared_ptr<Connection> connection) mutable {
            if (taken) return;
            taken = true;
            say("the computer connected");
            listener->cancel();
            phone->start(std::move(connection));
        });
        listener->start(queue);
        say("waiting for the computer on 127.0.0.1 port " + std::to_string(arguments.listenPort));
    });

    // Standard input's lines go to the phone's queue; the reader ends with the input or the process.
    std::thread([&queue, &phone] {
        std::string line;
        while (std::getline(std::cin, line)) {
            std::optional<Input> input = inputLine(line);
            if (!input) {
                say("not an input line: " + line);
                continue;
            }
            queue.async([&phone, input = *input] {
                if (!phone) return;
                if (const auto* touch = std::get_if<TouchEvent>(&input)) phone->sendTouch(*touch);
                if (const auto* key = std::get_if<KeyEvent>(&input)) phone->sendKey(*key);
            });
        }
    }).detach();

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
