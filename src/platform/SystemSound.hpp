#pragma once

namespace quarn {

// The desktop's alert sound.
//
// Contract: main thread only; never fails towards the caller (a desktop without sound stays
// silent).
class SystemSound {
public:
    virtual ~SystemSound() = default;

    virtual void beep() = 0;
};

}  // namespace quarn
