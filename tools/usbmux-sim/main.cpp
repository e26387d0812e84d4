// usbmux-sim: answers like the system's USB multiplexing service on a Unix socket, so that the
// USB path of `quarn` can be tried on one machine. A "Connect" to an attached device is carried
// to 127.0.0.1 at the phone port, where a phone simulator listens in the receiver app's place.
//
//   usbmux-sim [--socket PATH] [--phone-port PORT] [--device ID[:usb|:network]]...
//
// Defaults: the service's own socket path, port 47822, one USB device with id 1. Runs until
// Ctrl-C or SIGTERM, printing each request it answers.

#include "support/UsbMuxSimulator.hpp"
#include "transport/usb/UsbMux.hpp"

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <string>
#include <vector>

namespace {

using quarn::testing::UsbMuxSimulator;

constexpr std::uint16_t kPhonePort = 47822;

constexpr const char* kUsage =
    "usage: usbmux-sim [--socket PATH] [--phone-port PORT] [--device ID[:usb|:network]]...\n";

[[noreturn]] void usage()
{
    std::fputs(kUsage, stderr);
    std::exit(2);
}

unsigned long number(const std::string& text, unsigned long max)
{
    char* end = nullptr;
    unsigned long value = std::strtoul(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value > max) usage();
    return value;
}

UsbMuxSimulator::Device device(const std::string& argument)
{
    auto colon = argument.find(':');
    UsbMuxSimulator::Device device;
    device.id = number(argument.substr(0, colon), UINT32_MAX);
    if (colon != std::string::npos) {
        std::string kind = argument.substr(colon + 1);
        if (kind == "network") {
            device.connectionType = "Network";
        } else if (kind != "usb") {
            usage();
        }
    }
    return device;
}

void report(const std::vector<UsbMuxSimulator::Client>& clients, std::size_t& printedRequests,
            std::size_t& printedClosed)
{
    std::size_t requests = 0;
    std::size_t closed = 0;
    for (std::size_t i = 0; i < clients.size(); ++i) {
        for (const auto& request : clients[i].requests) {
            if (requests++ < printedRequests) continue;
            std::fprintf(stderr, "usbmux-sim: client %zu: %s", i + 1, request.messageType.c_str());
            if (request.deviceId)
                std::fprintf(stderr, " device %llu", static_cast<unsigned long long>(*request.deviceId));
            std::fprintf(stderr, "%s\n", clients[i].spliced ? " (carrying the phone stream)" : "");
        }
        if (clients[i].closed) ++closed;
    }
    if (closed > printedClosed) std::fprintf(stderr, "usbmux-sim: %zu client connection(s) closed\n", closed);
    printedRequests = requests;
    printedClosed = closed;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string socketPath = quarn::UsbMux::kSocketPath;
    std::uint16_t phonePort = kPhonePort;
    std::vector<UsbMuxSimulator::Device> devices;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (i + 1 >= argc) usage();
        std::string value = argv[++i];
        if (option == "--socket") {
            socketPath = value;
        } else if (option == "--phone-port") {
            phonePort = static_cast<std::uint16_t>(number(value, 65535));
        } else if (option == "--device") {
            devices.push_back(device(value));
        } else {
            usage();
        }
    }
    if (devices.empty()) devices.push_back({.id = 1});

    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);  // before the simulator's threads start

    try {
        UsbMuxSimulator sim(socketPath, phonePort);
        sim.setDevices(devices);
        std::fprintf(stderr, "usbmux-sim: listening on %s, %zu device(s), phone port 127.0.0.1:%u\n",
                     socketPath.c_str(), devices.size(), phonePort);
        std::size_t printedRequests = 0;
        std::size_t printedClosed = 0;
        const timespec poll{0, 200'000'000};
        while (sigtimedwait(&stopSignals, nullptr, &poll) < 0) report(sim.clients(), printedRequests, printedClosed);
        std::fprintf(stderr, "usbmux-sim: stopped\n");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "usbmux-sim: %s\n", error.what());
        return 1;
    }
    return 0;
}
