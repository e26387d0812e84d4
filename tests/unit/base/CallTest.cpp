/*
 * Checks that call passes its arguments to a handler that is set, and returns quietly when the
 * std::function is empty.
 */
#include "base/Call.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace quarn {
namespace {

TEST(Call, CallsASetHandlerWithItsArgumentsAndSkipsAnUnsetOne)
{
    std::string heard;
    std::function<void(const std::string&, int)> handler = [&](const std::string& text, int count) {
        heard = text + std::to_string(count);
    };
    call(handler, "phone ", 2);
    EXPECT_EQ(heard, "phone 2");

    std::function<void(std::unique_ptr<int>)> unset;
    call(unset, std::make_unique<int>(1));  // nothing to tell, no throw
    // A unique_ptr cannot be copied, so this handler can be served only if call moves the argument
    // on to it.
    std::function<void(std::unique_ptr<int>)> takesOwnership = [&](std::unique_ptr<int> value) {
        heard = std::to_string(*value);
    };
    call(takesOwnership, std::make_unique<int>(7));
    EXPECT_EQ(heard, "7");
}

}  // namespace
}  // namespace quarn
