// dongle-sim: a dongle on a pseudo-terminal for running the application without the device.
// It prints the folder to give the application (QUARN_SERIAL_DIR) and every frame it receives,
// and takes commands on standard input to change what it answers.

#include "base/EventLoop.hpp"
#include "dongle/FrameParser.hpp"
#include "dongle/Msg.hpp"
#include "support/DongleSimulator.hpp"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>

namespace {

using namespace quarn;

// Goes to standard output with status 0 for --help, and to standard error with status 2 for an
// unknown option, a missing value or a value that fails its check.
constexpr const char* kUsage =
    "usage: dongle-sim [--dir FOLDER] [--name NAME] [--pong BLE,FIRMWARE,BONDS] [--model TEXT]\n"
    "  --dir    folder to put the device in, made when missing (default: a new temporary folder)\n"
    "  --name   device name (default: ttyACM0)\n"
    "  --pong   what every pong says (default: 2,4,1: secured, firmware 4, one bond)\n"
    "  --model  phone model to report whenever the computer starts talking to the dongle\n"
    "           (1 to 32 bytes)\n"
    "commands on standard input: pong B,F,N | model TEXT | silent | answer | unplug | plug | quit\n";

// The computer has (re)opened the port when a ping comes after a longer pause than this.
constexpr double kNewSessionGap = 1.0;

// A signal handler is passed no context of its own, so it reaches main's loop through this
// pointer, which is set only around the run.
EventLoop* runningLoop = nullptr;

void stopOnSignal(int)
{
    if (runningLoop) runningLoop->stop();
}

// Leaves payload untouched on failure, so callers can pass the pong in use and keep it when the
// text is bad.
bool parsePong(const std::string& text, Bytes& payload)
{
    unsigned ble, firmware, bonds;
    char extra;
    // The trailing %c catches leftovers: "2,4,1" converts three items and passes, "2,4,1x"
    // converts four and "2,4" two, and both are refused.
    if (std::sscanf(text.c_str(), "%u,%u,%u%c", &ble, &firmware, &bonds, &extra) != 3) return false;
    // Checked before the casts, which would otherwise wrap 256 to 0.
    if (ble > 255 || firmware > 255 || bonds > 255) return false;
    payload = {static_cast<std::uint8_t>(ble), static_cast<std::uint8_t>(firmware), static_cast<std::uint8_t>(bonds)};
    return true;
}

// A dongle reports a model of 1 to 32 bytes; the computer drops any longer report.
bool fitsAReport(const std::string& model)
{
    return !model.empty() && model.size() <= FrameParser::kMaxReceivePayload;
}

void say(const std::string& line)
{
    std::printf("dongle-sim: %s\n", line.c_str());
    // Standard output is fully buffered when it is a pipe, so without the flush a script waiting
    // for the device line would not see it.
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    std::filesystem::path folder;
    std::string name = "ttyACM0";
    Bytes pong{0x02, 0x04, 0x01};
    std::string model;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        bool hasValue = i + 1 < argc;
        if (option == "--help" || option == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (option == "--dir" && hasValue) {
            folder = argv[++i];
        } else if (option == "--name" && hasValue) {
            name = argv[++i];
        } else if (option == "--pong" && hasValue && parsePong(argv[i + 1], pong)) {
            // The condition has already stored the value in pong, so only the index has to move
            // past it.
            ++i;
        } else if (option == "--model" && hasValue && fitsAReport(argv[i + 1])) {
            model = argv[++i];
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    if (name.empty() || name.find('/') != std::string::npos) {
        std::fputs("dongle-sim: the name must be a plain file name\n", stderr);
        return 2;
    }
    // A folder made here is removed again at the end.
    bool ownFolder = folder.empty();
    if (ownFolder) {
        std::string pattern = (std::filesystem::temp_directory_path() / "dongle-sim-XXXXXX").string();
        // mkdtemp replaces the X's in place, so afterwards pattern holds the real folder name.
        if (!::mkdtemp(pattern.data())) {
            std::perror("dongle-sim: mkdtemp");
            return 1;
        }
        folder = pattern;
    } else {
        std::error_code error;
        // Returns true only when it made the folder, so one that already existed is not removed at
        // the end.
        ownFolder = std::filesystem::create_directories(folder, error);
        if (error) {
            std::fprintf(stderr, "dongle-sim: cannot make the folder %s: %s\n", folder.c_str(),
                         error.message().c_str());
            return 1;
        }
    }

    EventLoop loop("dongle-sim");
    testing::DongleSimulator dongle(loop, folder, name);
    dongle.setPongPayload(pong);

    auto lastPing = std::chrono::steady_clock::time_point{};
    int answered = 0;
    // Pings come ten times a second: only the first of a session, and the first after the pong
    // changed, are printed.
    std::optional<Bytes> pongShown;
    dongle.onFrame = [&](const FrameParser::Received& frame) {
        // The count having moved since the previous frame tells that this one got a pong. It is
        // brought up to date before the early return below, so that the comparison spans a single
        // frame.
        const bool answeredThis = dongle.pingsAnswered() != answered;
        answered = dongle.pingsAnswered();
        if (frame.type != rawValue(Msg::ping)) {
            say("received " + testing::describeFrame(frame));
            return;
        }
        auto now = std::chrono::steady_clock::now();
        // Measured from the previous ping, not from the session's start: pings 0.1 s apart stay in
        // one session however long it lasts.
        bool newSession = now - lastPing > std::chrono::duration<double>(kNewSessionGap);
        lastPing = now;
        // An empty pongShown differs from every payload, so the first ping is printed in any case.
        if (newSession || pongShown != pong) {
            say("received " + testing::describeFrame(frame) +
                (answeredThis ? ", answered " + testing::describeFrame({rawValue(Msg::pong), pong}) : "") +
                " (further pings are answered quietly)");
            pongShown = pong;
        }
        if (newSession && !model.empty() && dongle.reportModel(bytesOf(model))) say("reported model " + model);
    };

    auto command = [&](const std::string& line) {
        std::istringstream words(line);
        std::string verb, argument;
        words >> verb;
        // Takes the rest of the line with its inner spaces, so "model Pixel 9" gives "Pixel 9".
        std::getline(words >> std::ws, argument);
        if (verb.empty()) return;
        // A malformed pong falls through to the unknown command message, with the old payload
        // still in force.
        if (verb == "pong" && parsePong(argument, pong)) {
            dongle.setPongPayload(pong);
        } else if (verb == "model") {
            if (!fitsAReport(argument)) {
                say("the model must be 1 to 32 bytes: " + line);
                return;
            }
            // Kept as well as reported now, so that each later session gets it too.
            model = argument;
            dongle.reportModel(bytesOf(model));
        } else if (verb == "silent" || verb == "answer") {
            dongle.setSilent(verb == "silent");
        } else if (verb == "unplug") {
            dongle.unplug();
        } else if (verb == "plug") {
            dongle.plugIn();
        } else if (verb == "quit") {
            loop.stop();
        } else {
            say("unknown command: " + line);
            return;
        }
        say("done: " + line);
    };

    // Standard input is read in raw chunks (not through a buffered stream) so that the watch
    // sees every line; at its end the dongle goes on without commands.
    std::string pending;
    // Declared before it is assigned because the callback cancels it through a reference.
    Cancellable input;
    input = loop.watchReadable(STDIN_FILENO, [&] {
        char chunk[256];
        ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        // At its end the input stays readable, so a watch left in place would keep firing.
        if (n <= 0) {
            input.cancel();
            return;
        }
        pending.append(chunk, static_cast<std::size_t>(n));
        // A chunk can hold several lines or part of one: "plug\nqu" runs plug and keeps "qu" until
        // "it\n" arrives.
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            command(line);
        }
    });

    // Set before the handlers are installed, so the first signal already finds the loop.
    runningLoop = &loop;
    struct sigaction action {};
    action.sa_handler = stopOnSignal;
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signalNumber, &action, nullptr);

    say("device " + dongle.path().string());
    say("run quarn with QUARN_SERIAL_DIR=" + folder.string());
    loop.run();

    input.cancel();
    runningLoop = nullptr;
    // Comes before the folder's removal, since remove deletes a directory only when it is empty.
    dongle.unplug();
    if (ownFolder) {
        std::error_code ignored;
        std::filesystem::remove(folder, ignored);
    }
    return 0;
}
