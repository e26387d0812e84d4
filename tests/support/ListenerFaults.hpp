#pragma once

#include <sys/resource.h>

#include <cstdint>

namespace quarn::testing {

// Shuts down this process's listening socket on `port` under its owner, as a failing network
// stack would: the next accept on it fails. False when there is none.
bool shutDownListeningSocket(std::uint16_t port);

// While it lives, this process can open no descriptor: its limit is lowered to the lowest one
// that is free, as when a flood of connections has used them all up.
class DescriptorShortage {
public:
    DescriptorShortage();
    ~DescriptorShortage() { end(); }
    DescriptorShortage(const DescriptorShortage&) = delete;
    DescriptorShortage& operator=(const DescriptorShortage&) = delete;
    void end();

private:
    rlimit saved_{};
};

}  // namespace quarn::testing
