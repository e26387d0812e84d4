#pragma once

#include "base/Bytes.hpp"
#include "base/MainQueue.hpp"
#include "dongle/FrameParser.hpp"

#include <termios.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace quarn::testing {

// A dongle on a pseudo-terminal: its device end is reachable as `folder/name` (a link to the
// terminal), so a serial link scanning `folder` finds it as it would a USB serial device. It
// answers every ping with a pong, can report a phone model, fall silent or be unplugged and
// plugged back in, and records every frame it receives. It runs on the given main queue, so in
// tests its answers arrive when the test pumps that queue's I/O.
class DongleSimulator {
public:
    DongleSimulator(MainQueue& queue, std::filesystem::path folder, std::string name);
    ~DongleSimulator();

    DongleSimulator(const DongleSimulator&) = delete;
    DongleSimulator& operator=(const DongleSimulator&) = delete;

    // The device path a serial link opens.
    const std::filesystem::path& path() const { return path_; }

    // The payload of every pong from now on: Bluetooth state, firmware version, bond count
    // (any length, so that malformed pongs can be sent too). Starts as 02 04 01.
    void setPongPayload(Bytes payload) { pongPayload_ = std::move(payload); }

    // A silent dongle still reads and records frames but answers no ping.
    void setSilent(bool silent) { silent_ = silent; }

    // A stalled dongle reads nothing, so the computer's writes pile up until they would block.
    void setReading(bool reading);

    // Sends a phone-model report (the raw bytes, valid UTF-8 or not) now. A dongle reports 1 to
    // 32 bytes, the most the computer takes in one frame; any other length is refused (false) and
    // nothing is sent. Malformed reports go through `sendRaw`.
    bool reportModel(const Bytes& model);

    // Writes raw bytes to the computer, frames or not.
    void sendRaw(const Bytes& bytes);

    // Takes the device away: the computer's end reads end of file and the name disappears.
    void unplug();
    // A fresh device under the same name.
    void plugIn();
    bool pluggedIn() const { return master_ != -1; }

    // The line settings of the device end, as the computer last set them.
    termios lineSettings() const;

    // How many bytes sent to the computer it has not read yet.
    std::size_t unreadByComputer() const;
    // How many bytes the computer sent that it has not read yet.
    std::size_t unreadFromComputer() const;

    const std::vector<FrameParser::Received>& received() const { return received_; }
    int pingsAnswered() const { return pingsAnswered_; }

    // Called after each received frame is recorded (and answered, for a ping).
    std::function<void(const FrameParser::Received&)> onFrame;

private:
    void readAvailable();

    MainQueue& queue_;
    std::filesystem::path path_;
    int master_ = -1;
    // Held open so that the terminal stays up while no computer has the device open.
    int deviceEnd_ = -1;
    Cancellable watch_;
    FrameParser parser_;
    Bytes pongPayload_{0x02, 0x04, 0x01};
    bool silent_ = false;
    std::vector<FrameParser::Received> received_;
    int pingsAnswered_ = 0;
};

// A frame in readable form, as the dongle would act on it: "ping", "mouseMove dx=16 dy=-2",
// "keys modifiers=0x02 usages=04 00 00 00 00 00", ...
std::string describeFrame(const FrameParser::Received& frame);

}  // namespace quarn::testing
