#include "base/ObserverList.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarn {
namespace {

// A model of one value whose observers note what they read.
struct Model {
    void set(int next)
    {
        observers.notify("value");
        value = next;
        observers.notifyDidChange("value");
    }

    int value = 0;
    ObserverList<std::string> observers;
};

TEST(ObserverList, DidChangeObserversHearAfterEveryObserverOfTheChangeAndReadTheNewValue)
{
    Model model;
    std::vector<std::string> heard;
    auto note = [&](const std::string& who) {
        return [&heard, &model, who](const std::string&) { heard.push_back(who + " " + std::to_string(model.value)); };
    };
    // Added first, told last: a did-change observer waits for every observer of the change.
    const auto after = model.observers.addDidChange(note("after"));
    model.observers.add(note("before"));
    model.observers.add(note("also before"));

    model.set(5);
    EXPECT_EQ(heard, (std::vector<std::string>{"before 0", "also before 0", "after 5"}));

    heard.clear();
    model.observers.remove(after);
    model.set(6);
    EXPECT_EQ(heard, (std::vector<std::string>{"before 5", "also before 5"}));
}

}  // namespace
}  // namespace quarn
