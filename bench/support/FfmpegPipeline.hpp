#pragma once

#include "base/Rect.hpp"
#include "support/ChildProcess.hpp"
#include "support/StampProbe.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace quarn::bench {

// The reference the program is held against: the simplest pipeline a user could put together
// for the same job, `ffmpeg -f x11grab` of one area at 60 frames a second, libx264 ultrafast with
// zero latency and 4 slice threads at a given bitrate, sent to a TCP socket on 127.0.0.1. This
// end reads it (NUT framing, each packet flushed as it is made) and hands every access unit to a
// StampProbe as soon as its last byte is read.
class FfmpegPipeline {
public:
    static constexpr const char* kFfmpeg = "/usr/bin/ffmpeg";

    FfmpegPipeline(const std::string& displayName, Rect area, std::int64_t bitsPerSecond, StampProbe& probe);
    // Stops ffmpeg and the reading.
    ~FfmpegPipeline();
    FfmpegPipeline(const FfmpegPipeline&) = delete;
    FfmpegPipeline& operator=(const FfmpegPipeline&) = delete;

    // False when ffmpeg could not be started or the socket not made.
    bool started() const { return ffmpeg_ != nullptr; }
    pid_t pid() const { return ffmpeg_ ? ffmpeg_->pid() : -1; }
    // What went wrong, with ffmpeg's own words.
    std::string error() const;

private:
    void read(StampProbe& probe);

    int listener_ = -1;
    std::unique_ptr<testing::ChildProcess> ffmpeg_;
    std::atomic<bool> stopping_ = false;
    std::string readError_;
    std::thread reader_;
};

}  // namespace quarn::bench
