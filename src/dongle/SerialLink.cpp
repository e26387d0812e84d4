/*
 * Keeps a link to a serial device that answers pings. The tick drives it: with no port open it
 * scans for a candidate, and with one open it pings and gives up after too long a silence.
 * Incoming bytes come through the read watch, pass through the parser and reach the pong or phone
 * model handler. Both paths share the descriptor and the state, and losing the port on either ends
 * in close(), after which ticks scan again.
 */
#include "dongle/SerialLink.hpp"

#include "base/UnicodeText.hpp"
#include "dongle/Frame.hpp"

#include <algorithm>
#include <array>

namespace quarn {

namespace {
// Each tick sends one ping, so about 15 go unanswered before the silence limit ends a link.
constexpr double kTickIntervalSeconds = 0.1;
constexpr double kScanIntervalSeconds = 1.0;
// A freshly opened port must answer, and a ready one keep answering, within this time.
constexpr double kSilenceLimitSeconds = 1.5;
// A device that failed to open or never answered is skipped for this long.
constexpr double kRejectedFor = 10.0;
constexpr int kBitsPerSecond = 115200;
constexpr std::size_t kReadChunk = 256;
// handlePong reads payload[0] to payload[2] without a check of its own.
constexpr std::size_t kPongMinimum = 3;
}  // namespace

SerialLink::BleState bleStateFromRaw(std::uint8_t raw)
{
    switch (raw) {
    case 1: return SerialLink::BleState::connected;
    case 2: return SerialLink::BleState::secured;
    default: return SerialLink::BleState::none;
    }
}

SerialLink::SerialLink(MainQueue& main, const Clock& clock, std::shared_ptr<SerialPorts> ports, DeviceNames devices,
                       PhoneModelSlot phoneModel)
    : main_(main),
      clock_(clock),
      ports_(std::move(ports)),
      devices_(std::move(devices)),
      phoneModel_(std::move(phoneModel))
{}

SerialLink::~SerialLink()
{
    timer_.cancel();
    readSource_.cancel();
    if (fd_ != -1) ports_->close(fd_);
}

void SerialLink::start()
{
    timer_ = main_.every(kTickIntervalSeconds, [this] { tick(); });
}

// A failed write closes the link, and so runs onChange, before this returns: the port may be gone
// afterwards.
void SerialLink::send(std::span<const std::uint8_t> frame)
{
    if (fd_ == -1) return;
    auto io = ports_->write(fd_, frame);
    if (io.outcome == SerialPorts::Io::Outcome::failed) close();
}

void SerialLink::tick()
{
    double now = clock_.uptime();
    if (fd_ == -1) {
        if (now - lastScan_ > kScanIntervalSeconds) {
            lastScan_ = now;
            scan();
        }
        return;
    }
    send(Frame::make(Msg::ping));
    // If the ping above failed, close() has already set the state to disconnected and neither test
    // holds.
    if (state_ == State::connecting && now - openedAt_ > kSilenceLimitSeconds) {
        // Noted before close(), which clears path_. A ready link that falls silent is not noted,
        // so the next scan may reopen it.
        if (path_) rejected_[*path_] = now;
        close();
    } else if (state_ == State::ready && now - lastPong_ > kSilenceLimitSeconds) {
        close();
    }
}

void SerialLink::scan()
{
    double now = clock_.uptime();
    std::vector<std::string> names = ports_->entryNames(devices_.folder);
    std::erase_if(names, [this](const std::string& name) {
        return std::none_of(devices_.prefixes.begin(), devices_.prefixes.end(),
                            [&](const std::string& prefix) { return name.starts_with(prefix); });
    });
    // Each scan tries one port, in name order. If ttyACM0 fails to open at 20.0 s, the next scan
    // skips it and tries ttyACM1; ttyACM0 gets another turn after 30.0 s.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        std::string candidate = devices_.folder + "/" + name;
        auto found = rejected_.find(candidate);
        if (found != rejected_.end() && now - found->second <= kRejectedFor) continue;
        open(candidate);
        return;
    }
}

void SerialLink::open(const std::string& path)
{
    int fd = ports_->open(path, kBitsPerSecond);
    if (fd < 0) {
        rejected_[path] = clock_.uptime();
        return;
    }
    fd_ = fd;
    path_ = path;
    // A frame left half read on the previous port must not run on into this one's bytes.
    parser_ = FrameParser();
    openedAt_ = clock_.uptime();
    state_ = State::connecting;
    readSource_ = main_.watchReadable(fd_, [this] { readAvailable(); });
    send(Frame::make(Msg::ping));
    changed();
}

void SerialLink::readAvailable()
{
    if (fd_ == -1) return;
    std::array<std::uint8_t, kReadChunk> buffer;
    auto io = ports_->read(fd_, buffer);
    switch (io.outcome) {
    case SerialPorts::Io::Outcome::wouldBlock: return;
    case SerialPorts::Io::Outcome::endOfFile:
    case SerialPorts::Io::Outcome::failed: close(); return;
    case SerialPorts::Io::Outcome::transferred: break;
    }
    for (std::size_t i = 0; i < io.count; ++i) {
        auto frame = parser_.push(buffer[i]);
        if (!frame) continue;
        if (frame->type == rawValue(Msg::pong) && frame->payload.size() >= kPongMinimum) {
            handlePong(frame->payload);
        } else if (frame->type == rawValue(Msg::phoneModel) && !frame->payload.empty()) {
            handlePhoneModel(frame->payload);
        }
        // The owner's callback may have closed the port: the rest of this read belongs to it, and
        // a pong in it must not make a closed link ready.
        if (fd_ == -1) return;
    }
}

void SerialLink::handlePong(std::span<const std::uint8_t> payload)
{
    lastPong_ = clock_.uptime();
    BleState b = bleStateFromRaw(payload[0]);
    // Compared before the fields are overwritten. The first pong after opening makes the link
    // ready and is reported; the same pong again only renews lastPong_. A new firmware version
    // alone is stored without a report.
    bool isChange = state_ != State::ready || ble_ != b || bondCount_ != payload[2];
    state_ = State::ready;
    ble_ = b;
    bondCount_ = payload[2];
    firmwareVersion_ = payload[1];
    if (isChange) changed();
}

void SerialLink::handlePhoneModel(std::span<const std::uint8_t> payload)
{
    std::string model =
        UnicodeText::repairedUtf8(std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()));
    if (UnicodeText::canonicallyEqual(model, phoneModel_.current())) return;
    phoneModel_.assign(model);
}

void SerialLink::close()
{
    readSource_.cancel();
    readSource_ = {};
    if (fd_ != -1) ports_->close(fd_);
    fd_ = -1;
    path_.reset();
    state_ = State::disconnected;
    ble_ = BleState::none;
    // Comes last so that the callback sees the link fully closed.
    changed();
}

void SerialLink::changed()
{
    if (onChange) onChange();
}

}  // namespace quarn
