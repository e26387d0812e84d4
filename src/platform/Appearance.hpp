#pragma once

namespace quarn {

// How the user wants the desktop to look and move.
//
// Contract: main thread only; each call reads the desktop's current setting.
class Appearance {
public:
    virtual ~Appearance() = default;

    // The user asked for less motion: animations jump to their end.
    virtual bool reducesMotion() = 0;
};

}  // namespace quarn
