/*
 * Starts the program in a temporary home that already knows a phone, and plays that phone against
 * it. The constructor saves the phone's key in the settings before the launch and then waits for
 * the listening port. The phone lives on phoneQueue_, where connect() and leave() post their work;
 * callers wait by draining the queue or polling welcomed_. A probe given to connect() must live
 * until leave() or the next connect().
 */
#include "support/ProgramUnderBench.hpp"

#include "base/Clock.hpp"
#include "model/Settings.hpp"
#include "platform/linux/JsonFileDefaults.hpp"
#include "platform/sim/SimPlatform.hpp"
#include "support/ListeningPort.hpp"
#include "support/PumpUntil.hpp"

namespace quarn::bench {

namespace {

constexpr double kLimitSeconds = 30;
constexpr const char* kPhoneName = "bench phone";
constexpr const char* kPhoneModel = "iPhone16,1";
constexpr const char* kPhoneDevice = "B3NC";
constexpr std::int64_t kPhoneScale = 3;

}  // namespace

ProgramUnderBench::ProgramUnderBench(const std::string& binary, const std::string& displayName,
                                     const testing::ProgramUnderTest::Environment& extra)
{
    // A phone seen before: its key is among those the program lets in without asking.
    phoneQueue_.async([&] {
        // Made only for its key pair. The identity is kept and given to each later phone, so that
        // the program meets the key it has on file.
        auto phone =
            testing::PhoneApp::make(phoneQueue_, {.ackVideo = true, .keepVideo = false, .identity = std::nullopt});
        identity_ = phone->identity();
        sim::SimPlatform sim;
        Platform platform = sim.platform();
        // Swaps the simulated platform's store for a JSON file under home_, so that the settings
        // written below land on disk.
        platform.defaults = std::make_shared<linux_desktop::JsonFileDefaults>(home_.path() / ".config" /
                                                                              "jp.kalveno.quarn" / "defaults.json");
        Settings settings(platform);
        settings.setVideoQuality(VideoQuality::standard);
        settings.setPairedPhones({PairedPhone{phone->publicKey(), kPhoneName, kPhoneModel, Date{0}}});
    });
    // The program must not start before the settings are written, and the work above holds
    // references to this scope.
    phoneQueue_.drain();
    testing::ProgramUnderTest::Environment environment{{"DISPLAY", displayName}};
    environment.insert(environment.end(), extra.begin(), extra.end());
    program_ = std::make_unique<testing::ProgramUnderTest>(binary, home_.path(), home_.path() / "devices", environment,
                                                           std::vector<std::string>{"--mode", "extended"});
    // Leaving here keeps port_ empty, so ready() is false and connect() refuses.
    if (!program_->waitUntilReady(kLimitSeconds)) return;
    testing::pollUntil([&] { return (port_ = testing::listeningPort(home_.path())).has_value(); }, kLimitSeconds);
}

ProgramUnderBench::~ProgramUnderBench()
{
    // The phone goes first, while the program is still there to end the session.
    leave();
    if (program_) program_->terminate(kLimitSeconds);
}

DisplayHello ProgramUnderBench::hello(int pixelWidth, int pixelHeight, bool mirror)
{
    // An extended display leaves the mirror field out; it does not send false.
    return {pixelWidth,  pixelHeight,  kPhoneScale,  kPhoneName,
            kPhoneModel, kPhoneDevice, std::nullopt, mirror ? std::optional<bool>(true) : std::nullopt};
}

bool ProgramUnderBench::connect(const DisplayHello& hello, StampProbe& probe)
{
    if (!port_) return false;
    // leave() drains the queue, so no welcome from the old session can set the flag after it is
    // cleared here.
    leave();
    welcomed_ = false;
    // The hello is copied because onSecure uses it later, maybe after connect() has timed out and
    // returned.
    phoneQueue_.async([&, hello] {
        // A fresh stream, so that the last session's config does not carry over into this one.
        stream_ = testing::AnnexBStream();
        phone_ = testing::PhoneApp::make(phoneQueue_, {.ackVideo = true, .keepVideo = false, .identity = identity_});
        phone_->onSecure = [this, hello](const std::string&) { phone_->sendHello(hello); };
        phone_->onFrame = [this, &probe](const WireReader::Frame& frame) {
            const double arrived = Clock::system().uptime();
            if (frame.type == WireType::welcome) welcomed_ = true;
            if (frame.type == WireType::config) stream_.setConfig(frame.payload);
            if (frame.type != WireType::video || frame.payload.empty()) return;
            // The key byte first, then the frame.
            if (auto unit = stream_.frame(Bytes(frame.payload.begin() + 1, frame.payload.end()))) {
                probe.take(unit->data(), unit->size(), arrived);
            }
        };
        phone_->connect(reactor_, "127.0.0.1", static_cast<std::uint16_t>(*port_));
    });
    return testing::pollUntil([&] { return welcomed_.load(); }, kLimitSeconds);
}

void ProgramUnderBench::leave()
{
    phoneQueue_.async([&] {
        if (!phone_) return;
        // Cleared before closing, so that no late frame reaches a probe its owner may be about to
        // destroy.
        phone_->onFrame = nullptr;
        phone_->close();
        phone_.reset();
    });
    phoneQueue_.drain();
}

}  // namespace quarn::bench
