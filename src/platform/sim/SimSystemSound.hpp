#pragma once

#include "platform/SystemSound.hpp"

namespace quarn::sim {

// Counts the alert sounds played.
class SimSystemSound final : public SystemSound {
public:
    void beep() override { ++beeps_; }
    int beeps() const { return beeps_; }

private:
    int beeps_ = 0;
};

}  // namespace quarn::sim
