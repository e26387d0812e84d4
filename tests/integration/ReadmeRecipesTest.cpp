// The README's recipes typed as a newcomer types them: each line of a recipe in a terminal of its
// own (a shell in its own process group, ended with Ctrl-C), in a folder laid out like the
// repository whose build folder is this build, with no X display of the user's. The test waits
// between the lines as the user would, for what the last one printed, and reads the two things
// the README tells the reader to read off the terminal: the display `./run.sh` printed (":20"
// unless that was taken) and, should 47821 be taken, the port the program took instead.
#include "base/L10n.hpp"
#include "support/ChildProcess.hpp"
#include "support/PumpUntil.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>

namespace quarn {
namespace {

using testing::ChildProcess;

// Real time allowed for a step: `./run.sh` checks the packages and the build and starts an X
// server.
constexpr double kLimitSeconds = 90;
// Real time a command is given to end after Ctrl-C.
constexpr double kEndSeconds = 30;
constexpr const char* kRecipeMark = "# 1st terminal";
constexpr const char* kReadmeDisplay = ":20";

// The README's code blocks whose first line is typed in a first terminal and that start a phone:
// its recipes for the phone's display, each a list of lines without their comments.
std::vector<std::vector<std::string>> recipes()
{
    std::ifstream in(std::filesystem::path(QUARN_SOURCE_FOLDER) / "README.md");
    std::vector<std::vector<std::string>> found;
    std::vector<std::string> block;
    bool inBlock = false;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("```")) {
            const bool startsAPhone = std::any_of(block.begin(), block.end(), [](const std::string& typed) {
                return typed.find("phone-sim") != std::string::npos;
            });
            if (inBlock && !block.empty() && block.front().find(kRecipeMark) != std::string::npos && startsAPhone) {
                std::vector<std::string> commands;
                for (const std::string& typed : block) {
                    std::string command = typed.substr(0, typed.find(" #"));
                    commands.push_back(command.substr(0, command.find_last_not_of(' ') + 1));
                }
                found.push_back(commands);
            }
            inBlock = !inBlock;
            block.clear();
            continue;
        }
        if (inBlock) block.push_back(line);
    }
    return found;
}

// The name of the program a typed line starts (after the variables set for it).
std::string programOf(const std::string& line)
{
    std::istringstream words(line);
    std::string word;
    while (words >> word && word.find('=') != std::string::npos) {}
    return std::filesystem::path(word).filename().string();
}

// A terminal in which one line was typed.
class Terminal {
public:
    Terminal(const std::filesystem::path& folder, const std::string& line,
             const std::vector<std::pair<std::string, std::string>>& environment)
        : line_(line),
          shell_("/bin/bash", {"-c", "cd '" + folder.string() + "' && " + line}, environment,
                 {.captureOutput = true, .ownProcessGroup = true})
    {}

    // A command still running at the end (a step failed) gets Ctrl-C first, so that it stops
    // what it started (the private X server) before it is killed.
    ~Terminal()
    {
        if (shell_.pid() > 0) interrupt();
    }

    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // Waits until what the terminal shows passes `wanted`.
    bool waitFor(const std::function<bool(const std::string&)>& wanted)
    {
        return testing::pollUntil([&] { return wanted(output()); }, kLimitSeconds, [&] { shell_.readFor(0.05); });
    }

    bool shows(const std::string& text)
    {
        return waitFor([&](const std::string& shown) { return shown.find(text) != std::string::npos; });
    }

    // Ctrl-C, and the status the command ended with.
    std::optional<int> interrupt()
    {
        shell_.signal(SIGINT);
        return shell_.waitForExit(kEndSeconds);
    }

    std::optional<int> waitForExit() { return shell_.waitForExit(kLimitSeconds); }
    // All the terminal shows, with what has come since it was last looked at.
    const std::string& readNow()
    {
        shell_.readFor(0.1);
        return output();
    }
    const std::string& output() const { return shell_.output(); }
    const std::string& line() const { return line_; }

private:
    std::string line_;
    ChildProcess shell_;
};

// What every terminal shows now.
std::string everything(const std::vector<std::unique_ptr<Terminal>>& terminals)
{
    std::string text;
    for (const auto& terminal : terminals) text += "$ " + terminal->line() + "\n" + terminal->readNow() + "\n";
    return text;
}

// The user's text for the key as a regular expression whose groups stand for its numbers.
std::regex numbersOf(const std::string& key)
{
    static const std::regex special(R"([\^$.|?*+()\[\]{}])");
    const std::string text = std::regex_replace(L10n::text(key), special, "\\$&");
    return std::regex(std::regex_replace(text, std::regex("%lld"), "([0-9]+)"));
}

// The port the program said it listens on: 47821, or the one it took instead.
std::optional<std::string> portShown(Terminal& terminal)
{
    const std::regex usual = numbersOf("terminal.listening %lld");
    const std::regex elsewhere = numbersOf("terminal.listening.elsewhere %lld %lld");
    std::optional<std::string> port;
    terminal.waitFor([&](const std::string& text) {
        std::smatch line;
        if (std::regex_search(text, line, elsewhere)) port = line[2];
        else if (std::regex_search(text, line, usual)) port = line[1];
        return port.has_value();
    });
    return port;
}

class ReadmeRecipes : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The repository's folder as the reader has it, with this build as its build folder.
        for (const auto& entry : std::filesystem::directory_iterator(QUARN_SOURCE_FOLDER)) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with("build") || name == ".git") continue;
            std::filesystem::create_directory_symlink(entry.path(), checkout.path() / name);
        }
        std::filesystem::create_directory_symlink(QUARN_BUILD_FOLDER, checkout.path() / "build");
        std::filesystem::create_directories(home.path() / "run");
        std::filesystem::permissions(home.path() / "run", std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
    }

    // Types the recipe's lines, one terminal each, and checks that the phone sees video. The
    // terminals are ended with Ctrl-C, the phone's first; each ends with status 0.
    void follow(const std::vector<std::string>& recipe)
    {
        std::vector<std::unique_ptr<Terminal>> terminals;
        std::string display = kReadmeDisplay;
        std::optional<std::string> port;
        Terminal* phone = nullptr;
        std::string recording;
        for (std::string line : recipe) {
            SCOPED_TRACE(line);
            const std::string program = programOf(line);
            if (program == "xdotool")
                line.replace(line.find(kReadmeDisplay), std::string(kReadmeDisplay).size(), display);
            const bool connectingPhone = program == "phone-sim" && line.find("--listen") == std::string::npos;
            if (connectingPhone && port && *port != "47821") line += " --port " + *port;
            terminals.push_back(std::make_unique<Terminal>(checkout.path(), line, environment()));
            Terminal& terminal = *terminals.back();
            if (program == "dongle-sim") {
                ASSERT_TRUE(terminal.shows("QUARN_SERIAL_DIR=")) << everything(terminals);
            } else if (program == "usbmux-sim") {
                ASSERT_TRUE(terminal.shows("usbmux-sim: listening on")) << everything(terminals);
            } else if (program == "run.sh") {
                std::smatch shown;
                ASSERT_TRUE(terminal.waitFor([&](const std::string& text) {
                    return std::regex_search(text, shown, std::regex("display (:[0-9]+)"));
                })) << everything(terminals);
                display = shown[1];
                ASSERT_TRUE(terminal.shows("quarn: " + L10n::text("terminal.ready"))) << everything(terminals);
                port = portShown(terminal);
                ASSERT_TRUE(port) << everything(terminals);
            } else if (program == "phone-sim") {
                phone = &terminal;
                recording = line.substr(line.find("--record ") + std::string("--record ").size());
                recording = recording.substr(0, recording.find(' '));
                ASSERT_TRUE(terminal.shows(connectingPhone ? "phone-sim: verification code"
                                                           : "phone-sim: waiting for the computer"))
                    << everything(terminals);
            } else if (program == "xdotool") {
                ASSERT_EQ(terminal.waitForExit(), 0) << everything(terminals);
            }
        }
        ASSERT_TRUE(phone);
        ASSERT_TRUE(phone->shows("phone-sim: welcome from")) << everything(terminals);
        ASSERT_TRUE(phone->shows("phone-sim: video frames 1\n")) << everything(terminals);

        EXPECT_EQ(phone->interrupt(), 0) << everything(terminals);
        for (auto& terminal : terminals) {
            if (terminal.get() == phone || programOf(terminal->line()) == "xdotool") continue;
            EXPECT_EQ(terminal->interrupt(), 0) << everything(terminals);
        }
        std::ifstream video(checkout.path() / recording, std::ios::binary);
        std::string start(4, '\0');
        video.read(start.data(), 4);
        EXPECT_EQ(start, std::string("\0\0\0\1", 4)) << "an Annex B stream begins with a start code";
    }

    // The reader's session, with its own home so that nothing of the test runner's is touched.
    std::vector<std::pair<std::string, std::string>> environment() const
    {
        return {{"HOME", home.path().string()},
                {"XDG_RUNTIME_DIR", (home.path() / "run").string()},
                {"XDG_CONFIG_HOME", (home.path() / ".config").string()},
                {"XDG_DATA_HOME", (home.path() / ".local/share").string()},
                {"XDG_STATE_HOME", (home.path() / ".local/state").string()},
                {"DISPLAY", ""}};
    }

    testing::TemporaryFolder checkout;
    testing::TemporaryFolder home;
};

TEST_F(ReadmeRecipes, TheNetworkAndTheUsbRecipesShowThePhoneItsDisplay)
{
    const auto found = recipes();
    ASSERT_EQ(found.size(), 2u) << "the network recipe and the USB recipe";
    for (const auto& recipe : found) {
        follow(recipe);
        if (HasFatalFailure()) return;
    }
}

}  // namespace
}  // namespace quarn
