/*
 * Holds the latest advertisement and a growing history of snapshots, all under one mutex; readers
 * get copies, so later calls don't alter them.
 */
#include "platform/sim/SimServiceAdvertiser.hpp"

namespace quarn::sim {

void SimServiceAdvertiser::advertise(const std::string& type, std::uint16_t port, const TxtRecord& txt)
{
    std::lock_guard lock(mutex_);
    current_ = Service{type, port, txt};
    history_.push_back(*current_);
}

void SimServiceAdvertiser::updateTxt(const TxtRecord& txt)
{
    std::lock_guard lock(mutex_);
    // With nothing advertised, as after a withdrawal, the change is dropped and not recorded.
    if (!current_) return;
    current_->txt = txt;
    history_.push_back(*current_);
}

void SimServiceAdvertiser::withdraw()
{
    std::lock_guard lock(mutex_);
    current_.reset();
}

std::optional<SimServiceAdvertiser::Service> SimServiceAdvertiser::current()
{
    std::lock_guard lock(mutex_);
    return current_;
}

std::vector<SimServiceAdvertiser::Service> SimServiceAdvertiser::history()
{
    std::lock_guard lock(mutex_);
    return history_;
}

}  // namespace quarn::sim
