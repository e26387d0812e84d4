#pragma once

#include "platform/Appearance.hpp"

namespace quarn::sim {

// The simulated desktop's appearance: the test sets what the user chose.
class SimAppearance final : public Appearance {
public:
    bool reducesMotion() override { return reduceMotion; }

    bool reduceMotion = false;
};

}  // namespace quarn::sim
