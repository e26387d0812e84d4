/*
 * Answers a computer's names and model from strings tests can replace at any time. Getters copy
 * under the mutex the setters also take, so a caller on another thread gets a whole value, old or
 * new.
 */
#include "platform/sim/SimHostFacts.hpp"

namespace quarn::sim {

std::optional<std::string> SimHostFacts::computerName()
{
    std::lock_guard lock(mutex_);
    return computerName_;
}

std::optional<std::string> SimHostFacts::hostName()
{
    std::lock_guard lock(mutex_);
    return hostName_;
}

std::string SimHostFacts::modelName()
{
    std::lock_guard lock(mutex_);
    return modelName_;
}

void SimHostFacts::setComputerName(std::optional<std::string> name)
{
    std::lock_guard lock(mutex_);
    computerName_ = std::move(name);
}

void SimHostFacts::setHostName(std::optional<std::string> name)
{
    std::lock_guard lock(mutex_);
    hostName_ = std::move(name);
}

void SimHostFacts::setModelName(std::string model)
{
    std::lock_guard lock(mutex_);
    modelName_ = std::move(model);
}

}  // namespace quarn::sim
