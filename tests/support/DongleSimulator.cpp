/*
 * Plays the dongle over a pseudo-terminal: the program opens a symbolic link to the device end
 * while the simulator holds the master. Incoming bytes travel from the queue's watch through
 * readAvailable and the parser to received_, an automatic pong and the onFrame callback. Plugging
 * and unplugging create and remove the link and both descriptors, and most calls do nothing while
 * unplugged. describeFrame separately turns a received frame into readable text.
 */
#include "support/DongleSimulator.hpp"

#include "dongle/Frame.hpp"
#include "dongle/Msg.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <stdexcept>

namespace quarn::testing {

DongleSimulator::DongleSimulator(MainQueue& queue, std::filesystem::path folder, std::string name)
    : queue_(queue), path_(std::move(folder) / name)
{
    plugIn();
}

DongleSimulator::~DongleSimulator()
{
    unplug();
}

void DongleSimulator::plugIn()
{
    if (pluggedIn()) return;
    int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        if (master >= 0) ::close(master);
        throw std::runtime_error("cannot create a pseudo-terminal");
    }
    std::string devicePath = ::ptsname(master);
    // Keeping the device end open lets the terminal outlast the program closing it, since Linux
    // fails master reads once no device end is open. It also serves lineSettings and
    // unreadByComputer.
    int deviceEnd = ::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (deviceEnd < 0) {
        ::close(master);
        throw std::runtime_error("cannot open the pseudo-terminal's device end");
    }
    std::error_code ignored;
    // A link left at this path would make create_symlink throw.
    std::filesystem::remove(path_, ignored);
    std::filesystem::create_symlink(devicePath, path_);
    master_ = master;
    deviceEnd_ = deviceEnd;
    // A fresh parser forgets any partial frame received before the last unplug.
    parser_ = FrameParser();
    setReading(true);
}

void DongleSimulator::unplug()
{
    if (!pluggedIn()) return;
    // The watch ends before the descriptor closes, as the system may reuse its number for another
    // file.
    watch_.cancel();
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
    ::close(master_);
    ::close(deviceEnd_);
    master_ = -1;
    deviceEnd_ = -1;
}

void DongleSimulator::setReading(bool reading)
{
    if (!pluggedIn()) return;
    // Cancelling first means a repeated call never leaves two watches. While reading is off, the
    // program's bytes stay in the terminal, where unreadFromComputer counts them.
    watch_.cancel();
    if (reading) watch_ = queue_.watchReadable(master_, [this] { readAvailable(); });
}

termios DongleSimulator::lineSettings() const
{
    termios settings{};
    if (deviceEnd_ != -1) ::tcgetattr(deviceEnd_, &settings);
    return settings;
}

std::size_t DongleSimulator::unreadByComputer() const
{
    // FIONREAD on the device end counts what the simulator sent and the program has not read; on
    // the master it counts the opposite direction.
    int unread = 0;
    if (deviceEnd_ == -1 || ::ioctl(deviceEnd_, FIONREAD, &unread) != 0) return 0;
    return static_cast<std::size_t>(unread);
}

std::size_t DongleSimulator::unreadFromComputer() const
{
    int unread = 0;
    if (master_ == -1 || ::ioctl(master_, FIONREAD, &unread) != 0) return 0;
    return static_cast<std::size_t>(unread);
}

void DongleSimulator::sendRaw(const Bytes& bytes)
{
    if (!pluggedIn()) return;
    [[maybe_unused]] auto written = ::write(master_, bytes.data(), bytes.size());
}

bool DongleSimulator::reportModel(const Bytes& model)
{
    // False reports a length outside 1 to kMaxReceivePayload, with nothing sent. An unplugged
    // simulator still gives true, because sendRaw then skips the write.
    if (model.empty() || model.size() > FrameParser::kMaxReceivePayload) return false;
    sendRaw(Frame::make(Msg::phoneModel, model));
    return true;
}

void DongleSimulator::readAvailable()
{
    std::array<std::uint8_t, 256> buffer;
    ssize_t n = ::read(master_, buffer.data(), buffer.size());
    if (n <= 0) return;
    // One read may hold several frames or part of one; the parser keeps the unfinished part for
    // the next call.
    for (ssize_t i = 0; i < n; ++i) {
        auto frame = parser_.push(buffer[static_cast<std::size_t>(i)]);
        if (!frame) continue;
        // Recorded before the reply and the callback, so onFrame finds the frame already in the
        // list, and a silent simulator still records pings.
        received_.push_back(*frame);
        if (frame->type == rawValue(Msg::ping) && !silent_) {
            sendRaw(Frame::make(Msg::pong, pongPayload_));
            ++pingsAnswered_;
        }
        if (onFrame) onFrame(*frame);
        // onFrame may have unplugged the simulator, in which case the remaining bytes are dropped.
        if (!pluggedIn()) return;
    }
}

namespace {

// Formats from index `from` onward, so 0A FF 10 with `from` 1 gives "FF 10"; a start at or past
// the end gives an empty string.
std::string hex(const Bytes& bytes, std::size_t from = 0)
{
    std::string text;
    for (std::size_t i = from; i < bytes.size(); ++i) {
        char byte[4];
        std::snprintf(byte, sizeof byte, "%02X", bytes[i]);
        if (!text.empty()) text += ' ';
        text += byte;
    }
    return text;
}

std::string_view name(Msg msg)
{
    switch (msg) {
    case Msg::mouseMove: return "mouseMove";
    case Msg::buttons: return "buttons";
    case Msg::scroll: return "scroll";
    case Msg::keys: return "keys";
    case Msg::home: return "home";
    case Msg::showKeyboard: return "showKeyboard";
    case Msg::modeChange: return "modeChange";
    case Msg::ping: return "ping";
    case Msg::pong: return "pong";
    case Msg::phoneModel: return "phoneModel";
    case Msg::clearBonds: return "clearBonds";
    }
    return "?";
}

std::int16_t int16At(const Bytes& p, std::size_t at)
{
    // Low byte first: FE FF becomes 0xFFFE, which the cast turns into -2. Callers check the
    // payload size beforehand.
    return static_cast<std::int16_t>(p[at] | (p[at + 1] << 8));
}

}  // namespace

// A known type gets its own wording only with the expected payload size. 05 00 FE FF as mouseMove
// reads "mouseMove dx=5 dy=-2", while its first three bytes alone fall through to "mouseMove
// payload 05 00 FE".
std::string describeFrame(const FrameParser::Received& frame)
{
    const Bytes& p = frame.payload;
    char line[96];
    auto msg = msgFromRaw(frame.type);
    if (msg == Msg::mouseMove && p.size() == 4) {
        std::snprintf(line, sizeof line, "mouseMove dx=%d dy=%d", int16At(p, 0), int16At(p, 2));
    } else if (msg == Msg::buttons && p.size() == 1) {
        std::snprintf(line, sizeof line, "buttons mask=0x%02X", p[0]);
    } else if (msg == Msg::scroll && p.size() == 2) {
        std::snprintf(line, sizeof line, "scroll vertical=%d horizontal=%d", static_cast<std::int8_t>(p[0]),
                      static_cast<std::int8_t>(p[1]));
    } else if (msg == Msg::keys && p.size() == 7) {
        std::snprintf(line, sizeof line, "keys modifiers=0x%02X usages=", p[0]);
        // The first byte is already printed as modifiers, so the dump starts at the second and
        // shows the other six.
        return line + hex(p, 1);
    } else if (msg == Msg::pong && p.size() >= 3) {
        std::snprintf(line, sizeof line, "pong ble=%d firmware=%d bonds=%d", p[0], p[1], p[2]);
    } else if (msg == Msg::phoneModel) {
        // Returned directly because the text's length varies, whereas `line` is a fixed buffer for
        // the short numeric forms.
        return "phoneModel " + textOf(p);
    } else {
        // Messages without a payload, and anything malformed or unknown, by name and raw bytes.
        std::string text = msg ? std::string(name(*msg)) : "unknown type " + hex({frame.type});
        return p.empty() ? text : text + " payload " + hex(p);
    }
    return line;
}

}  // namespace quarn::testing
