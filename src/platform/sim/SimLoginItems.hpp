#pragma once

#include "platform/LoginItems.hpp"

#include <optional>

namespace quarn::sim {

// The login-item service in memory. A failure set with `failNext` is thrown by the next
// operation of that kind (and only that one); every call is counted.
class SimLoginItems final : public LoginItems {
public:
    enum class Operation { status, registration, unregistration };

    bool enabled = false;
    int statusCalls = 0;
    int registerCalls = 0;
    int unregisterCalls = 0;

    void failNext(Operation operation, std::string description);

    bool isEnabled() override;
    void registerApp() override;
    void unregisterApp() override;

private:
    void throwIfFailing(Operation operation);

    std::optional<Operation> failing_;
    std::string failure_;
};

}  // namespace quarn::sim
