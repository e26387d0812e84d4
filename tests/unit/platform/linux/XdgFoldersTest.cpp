#include "platform/linux/XdgFolders.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace quarn::linux_desktop {
namespace {

// Sets an environment variable (none: unsets it) for the scope, then puts back what was there.
class ScopedVariable {
public:
    ScopedVariable(const char* name, std::optional<std::string> value) : name_(name)
    {
        if (const char* old = std::getenv(name)) old_ = old;
        set(value);
    }
    ~ScopedVariable() { set(old_); }

private:
    void set(const std::optional<std::string>& value)
    {
        if (value) ::setenv(name_, value->c_str(), 1);
        else ::unsetenv(name_);
    }
    const char* name_;
    std::optional<std::string> old_;
};

// A relative folder would put the connection log under whatever folder the program was started in.
TEST(XdgFolders, StateHomeIsAnAbsoluteFolderOrNone)
{
    struct Case {
        std::optional<std::string> xdgStateHome;
        std::optional<std::string> home;
        std::optional<std::string> expected;
    };
    for (const Case& c :
         {Case{"/xdg/state", "/home/aki", "/xdg/state"}, Case{std::nullopt, "/home/aki", "/home/aki/.local/state"},
          Case{"", "/home/aki", "/home/aki/.local/state"},
          Case{"relative/state", "/home/aki", "/home/aki/.local/state"},
          Case{std::nullopt, "relative/home", std::nullopt}, Case{std::nullopt, std::nullopt, std::nullopt}}) {
        ScopedVariable state("XDG_STATE_HOME", c.xdgStateHome);
        ScopedVariable home("HOME", c.home);
        std::optional<std::filesystem::path> found = XdgFolders::stateHome();
        EXPECT_EQ(found ? std::optional<std::string>(found->string()) : std::nullopt, c.expected)
            << c.xdgStateHome.value_or("(unset)") << ", " << c.home.value_or("(unset)");
    }
}

}  // namespace
}  // namespace quarn::linux_desktop
