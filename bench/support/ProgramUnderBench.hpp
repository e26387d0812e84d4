#pragma once

#include "base/ThreadQueue.hpp"
#include "support/AnnexBStream.hpp"
#include "support/PhoneApp.hpp"
#include "support/ProgramUnderTest.hpp"
#include "support/StampProbe.hpp"
#include "support/TemporaryFolder.hpp"
#include "transport/net/IoReactor.hpp"
#include "transport/wire/DisplayHello.hpp"

#include <atomic>
#include <memory>
#include <optional>
#include <string>

namespace quarn::bench {

// The program itself, run as a user runs it on an X display (`--mode extended`), with a phone it
// already knows (the quality "standard": at most 20 Mbit/s whatever the link), and that
// phone: it connects over TCP to 127.0.0.1, says hello, acks every video message as the app
// does and hands each frame to a StampProbe as soon as it has read it.
class ProgramUnderBench {
public:
    // `extra`: more of the program's environment, for the bench's own probes.
    ProgramUnderBench(const std::string& binary, const std::string& displayName,
                      const testing::ProgramUnderTest::Environment& extra = {});
    ~ProgramUnderBench();

    // False when the program did not come up; `output()` then tells why.
    bool ready() const { return port_.has_value(); }
    pid_t pid() const { return program_ ? program_->pid() : -1; }
    std::string output() const { return program_ ? program_->output() : std::string(); }

    // What the known phone says for a display of its pixel size: an extended display, or its
    // mirror of the computer's main display.
    static DisplayHello hello(int pixelWidth, int pixelHeight, bool mirror);

    // A session for this hello, its video going to `probe`; true once the phone is admitted.
    bool connect(const DisplayHello& hello, StampProbe& probe);
    // The phone leaves; the program ends the session.
    void leave();

private:
    testing::TemporaryFolder home_;
    std::unique_ptr<testing::ProgramUnderTest> program_;
    std::optional<int> port_;
    std::optional<Ed25519PrivateKey> identity_;
    IoReactor reactor_;
    ThreadQueue phoneQueue_{"phone"};
    std::shared_ptr<testing::PhoneApp> phone_;
    testing::AnnexBStream stream_;  // on the phone's queue
    std::atomic<bool> welcomed_ = false;
};

}  // namespace quarn::bench
