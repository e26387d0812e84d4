// The program as a user starts it from a terminal: its command line, and the lines it writes
// there as things happen (the port, phones, the dongle, missing services, a settings file moved
// aside), each in the user's language.
#include "base/L10n.hpp"
#include "base/ManualQueue.hpp"
#include "base/UniqueFd.hpp"
#include "model/Settings.hpp"
#include "platform/linux/JsonFileDefaults.hpp"
#include "platform/sim/SimPlatform.hpp"
#include "support/DongleSimulator.hpp"
#include "support/LocalSockets.hpp"
#include "support/NobodyProcess.hpp"
#include "support/PhoneApp.hpp"
#include "support/ProgramUnderTest.hpp"
#include "support/PumpUntil.hpp"
#include "support/TemporaryFolder.hpp"
#include "support/XvfbServer.hpp"
#include "transport/net/Listener.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace quarn {
namespace {

using testing::ProgramUnderTest;

// Real time allowed for any one step.
constexpr double kLimitSeconds = 30;
constexpr std::uint16_t kPort = 47821;

const DisplayHello kHello{1178, 2556, 3, "Aki の iPhone", "iPhone16,1", "A1B2", std::nullopt, std::nullopt};

// "quarn: " and the user's text for the key, as the program writes it.
std::string line(const std::string& key, std::initializer_list<L10n::Argument> arguments = {})
{
    return "quarn: " + L10n::format(key, arguments) + "\n";
}

// Every file and folder under `folder`, as paths relative to it.
std::vector<std::string> contents(const std::filesystem::path& folder)
{
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        found.push_back(entry.path().lexically_relative(folder).string());
    }
    return found;
}

// Help, the version and a command line that makes no sense are answered at once, and nothing is
// started or written: no settings, no key, no log, no socket for later launches.
TEST(AppCommandLine, AnswersWithoutTouchingAnything)
{
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string output;
    };
    const std::string version = std::string("quarn ") + QUARN_VERSION + "\n";
    const Case cases[] = {
        {{"--help"}, 0, L10n::text("cli.usage") + "\n"},
        {{"-h"}, 0, L10n::text("cli.options") + "\n"},
        {{"--version"}, 0, version},
        {{"-v"}, 0, version},
        {{"--frobnicate"}, 2, line("cli.unknown %@", {"--frobnicate"})},
        {{"-x"}, 2, line("cli.unknown %@", {"-x"})},
        {{"--mode", "sideways"}, 2, line("cli.badMode %@", {"sideways"})},
        {{"--mode"}, 2, line("cli.missingValue %@", {"--mode"})},
        {{"--verbose", "--quiet"}, 2, line("cli.verboseAndQuiet")},
        {{"stray"}, 2, line("cli.unexpected %@", {"stray"})},
        // Nothing runs to be opened.
        {{"--reopen"}, 1, ""},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& argument : c.arguments) shown += argument + " ";
        SCOPED_TRACE(shown);
        testing::TemporaryFolder home;
        ProgramUnderTest program(QUARN_BINARY, home.path(), home.path() / "devices", {}, c.arguments);
        EXPECT_EQ(program.waitForExit(kLimitSeconds), c.status) << program.output();
        EXPECT_NE(program.output().find(c.output), std::string::npos) << program.output();
        // Only the runtime folder the test itself made.
        EXPECT_EQ(contents(home.path()), std::vector<std::string>{"run"});
    }
}

// How many terminal columns a line of UTF-8 takes: Japanese characters (three bytes from U+0800
// on, here) take two.
std::size_t columns(const std::string& line)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < line.size();) {
        const auto lead = static_cast<unsigned char>(line[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        count += length >= 3 ? 2 : 1;
        i += length;
    }
    return count;
}

// The help fits a terminal of 80 columns in each language, LANGUAGE choosing it before the
// locale as gettext does.
TEST(AppCommandLine, HelpFitsTheTerminalInEachLanguage)
{
    const std::vector<ProgramUnderTest::Environment> languages = {
        {{"LC_ALL", "en_US.UTF-8"}, {"LANGUAGE", ""}},
        {{"LC_ALL", "ja_JP.UTF-8"}, {"LANGUAGE", ""}},
        {{"LC_ALL", "en_US.UTF-8"}, {"LANGUAGE", "ja"}},
    };
    for (const auto& language : languages) {
        SCOPED_TRACE(language[0].second + " " + language[1].second);
        testing::TemporaryFolder home;
        ProgramUnderTest program(QUARN_BINARY, home.path(), home.path() / "devices", language, {"--help"});
        EXPECT_EQ(program.waitForExit(kLimitSeconds), 0);
        const bool japanese = language[0].second.starts_with("ja") || language[1].second == "ja";
        EXPECT_EQ(program.output().starts_with("使い方"), japanese) << program.output();
        std::istringstream lines(program.output());
        for (std::string line; std::getline(lines, line);) EXPECT_LE(columns(line), 79u) << line;
    }
}

// The user's text for the key as a regular expression: each placeholder is a group.
std::regex pattern(const std::string& key)
{
    static const std::regex special(R"([\^$.|?*+()\[\]{}])");
    std::string text = std::regex_replace(L10n::text(key), special, "\\$&");
    text = std::regex_replace(text, std::regex("%lld"), "([0-9]+)");
    text = std::regex_replace(text, std::regex("%@"), "([^\n]*)");
    return std::regex("quarn: " + text + "\n");
}

std::size_t occurrences(const std::string& output, const std::string& text)
{
    std::size_t count = 0;
    for (std::size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + text.size())) ++count;
    return count;
}

// A run of the program with its own home, devices folder and queue for the phones and the dongle.
// Its lines come in whatever order its threads write them: each is looked for in all of them.
class AppTerminal : public ::testing::Test {
protected:
    void start(ProgramUnderTest::Environment environment, std::vector<std::string> arguments = {})
    {
        program.emplace(QUARN_BINARY, home.path(), devices.path(), environment, arguments);
    }

    // Serves the test's phones and dongle until the program has written `text` `times` times.
    bool shows(const std::string& text, std::size_t times = 1)
    {
        return testing::pumpUntil(
            main,
            [&] {
                program->readFor(0.05);
                return occurrences(program->output(), text) >= times;
            },
            kLimitSeconds);
    }

    // The placeholders' values of the first line of the key, once it is written.
    std::optional<std::vector<std::string>> showsLine(const std::string& key)
    {
        const std::regex wanted = pattern(key);
        std::smatch found;
        if (!testing::pumpUntil(
                main,
                [&] {
                    program->readFor(0.05);
                    return std::regex_search(program->output(), found, wanted);
                },
                kLimitSeconds)) {
            return std::nullopt;
        }
        return std::vector<std::string>(found.begin() + 1, found.end());
    }

    // The port from the listening line, whichever it is: 47821, or the one taken instead.
    std::optional<std::uint16_t> port()
    {
        const std::regex usual = pattern("terminal.listening %lld");
        const std::regex elsewhere = pattern("terminal.listening.elsewhere %lld %lld");
        std::optional<std::uint16_t> found;
        testing::pumpUntil(
            main,
            [&] {
                program->readFor(0.05);
                std::smatch line;
                if (std::regex_search(program->output(), line, elsewhere)) found = std::stoi(line[2]);
                else if (std::regex_search(program->output(), line, usual)) found = std::stoi(line[1]);
                return found.has_value();
            },
            kLimitSeconds);
        return found;
    }

    // A phone the program has not seen yet.
    std::shared_ptr<testing::PhoneApp> newPhone()
    {
        return testing::PhoneApp::make(*phoneQueue, {.ackVideo = true, .keepVideo = false, .identity = std::nullopt});
    }

    // The phone connects to the program and says hello.
    void greet(testing::PhoneApp& phone, std::uint16_t port)
    {
        phone.connect(reactor, "127.0.0.1", port);
        ASSERT_TRUE(testing::pumpUntil(
            main, [&] { return phone.code() || phone.ended(); }, kLimitSeconds));
        ASSERT_TRUE(phone.code());
        phone.sendHello(kHello);
    }

    std::filesystem::path settingsFile() const
    {
        return home.path() / ".config" / "jp.kalveno.quarn" / "defaults.json";
    }

    testing::TemporaryFolder home;
    testing::TemporaryFolder devices;
    IoReactor reactor;
    ManualQueue main;
    std::unique_ptr<SerialQueue> phoneQueue{main.makeQueue("phone")};
    std::optional<ProgramUnderTest> program;
};

TEST_F(AppTerminal, TellsOfASettingsFileMovedAsideMissingServicesTheDongleAndARefusedPhone)
{
    std::filesystem::create_directories(settingsFile().parent_path());
    std::ofstream(settingsFile()) << "{\"edge\": {\"type\": \"str";
    const std::filesystem::path usbmuxd = home.path() / "no-usbmuxd";
    start({{"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (home.path() / "no-bus").string()},
           {"QUARN_USBMUXD_SOCKET", usbmuxd.string()}});

    const auto aside = showsLine("terminal.settings.movedAside %@");
    ASSERT_TRUE(aside) << program->output();
    EXPECT_TRUE(aside->at(0).starts_with(settingsFile().string() + ".corrupt-")) << aside->at(0);
    EXPECT_TRUE(std::filesystem::exists(aside->at(0)));
    EXPECT_TRUE(shows(line("terminal.ready"))) << program->output();
    const std::optional<std::uint16_t> listening = port();
    ASSERT_TRUE(listening) << program->output();
    EXPECT_TRUE(shows(line("terminal.discovery.noBus"))) << program->output();
    EXPECT_TRUE(shows(line("terminal.usbmux.missing %@", {usbmuxd.string()}))) << program->output();

    // The dongle is found, lost and found again.
    testing::DongleSimulator dongle(main, devices.path(), "ttyACM0");
    const std::string found = line("terminal.dongle.found %@", {dongle.path().string()});
    EXPECT_TRUE(shows(found)) << program->output();
    dongle.unplug();
    EXPECT_TRUE(shows(line("terminal.dongle.lost"))) << program->output();
    dongle.plugIn();
    EXPECT_TRUE(shows(found, 2)) << program->output();

    // The mode is phone control: a new phone at the port the line named is refused, and told so.
    auto refused = newPhone();
    greet(*refused, *listening);
    EXPECT_TRUE(shows(line("terminal.phone.refused.mode %@", {kHello.name}))) << program->output();
    EXPECT_TRUE(testing::pumpUntil(
        main, [&] { return refused->ended(); }, kLimitSeconds));

    // A later launch only opens this one's settings, or hands it the mode it names: the next
    // phone is asked about.
    struct Later {
        std::vector<std::string> arguments;
        std::string key;
    };
    for (const Later& later : {Later{{"--reopen"}, "terminal.alreadyRunning"},
                               Later{{"--mode", "extended"}, "terminal.alreadyRunning.extended"}}) {
        ProgramUnderTest again(QUARN_BINARY, home.path(), devices.path(), {}, later.arguments);
        EXPECT_EQ(again.waitForExit(kLimitSeconds), 0) << again.output();
        EXPECT_NE(again.output().find(line(later.key)), std::string::npos) << again.output();
    }
    auto asking = newPhone();
    greet(*asking, *listening);
    EXPECT_TRUE(shows(line("terminal.phone.asking %@ %@", {kHello.name, *asking->code()}))) << program->output();
    asking->close();

    EXPECT_EQ(program->terminate(kLimitSeconds), 0) << program->output();
}

// --mode extended starts in the extended display's mode: a new phone is asked about (the dialog
// stays unanswered here), a remembered one is let in, gets no display without an X server, and
// leaves. --verbose adds the connection log's own lines.
TEST_F(AppTerminal, TellsOfPhonesAskedAboutAdmittedAndLeavingAndWhyTheyGetNoDisplay)
{
    auto remembered = newPhone();
    {
        sim::SimPlatform sim;
        Platform platform = sim.platform();
        platform.defaults = std::make_shared<linux_desktop::JsonFileDefaults>(settingsFile());
        Settings(platform).setPairedPhones({PairedPhone{remembered->publicKey(), kHello.name, kHello.model, Date{0}}});
    }
    start({}, {"--mode", "extended", "--verbose"});
    const std::optional<std::uint16_t> listening = port();
    ASSERT_TRUE(listening) << program->output();
    EXPECT_TRUE(shows(line("terminal.log %@", {"待ち受けを始めました（番号 " + std::to_string(*listening) + "）"})))
        << program->output();

    auto stranger = newPhone();
    greet(*stranger, *listening);
    EXPECT_TRUE(shows(line("terminal.phone.asking %@ %@", {kHello.name, *stranger->code()}))) << program->output();

    greet(*remembered, *listening);
    EXPECT_TRUE(shows(line("terminal.phone.admitted %@", {kHello.name}))) << program->output();
    EXPECT_TRUE(shows(line("terminal.display.failed.noX"))) << program->output();
    remembered->close();
    EXPECT_TRUE(shows(line("terminal.phone.left %@", {kHello.name}))) << program->output();

    // The stranger gives up before anyone answers.
    stranger->close();
    EXPECT_TRUE(shows(line("terminal.phone.gaveUp %@", {kHello.name}))) << program->output();
    EXPECT_EQ(program->terminate(kLimitSeconds), 0) << program->output();
}

// A FIFO where the connection log should be: the program says so once, writes nothing into it
// while phones come and go, and still ends when asked (nothing waits for a reader).
TEST_F(AppTerminal, SaysOnceThatTheConnectionLogIsNoFileAndStillEndsWhenAsked)
{
    const std::filesystem::path log = home.path() / ".local/state/jp.kalveno.quarn/connection.log";
    std::filesystem::create_directories(log.parent_path());
    ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
    start({}, {"--mode", "extended"});
    const std::optional<std::uint16_t> listening = port();
    ASSERT_TRUE(listening) << program->output();
    auto phone = newPhone();
    greet(*phone, *listening);
    EXPECT_TRUE(shows(line("terminal.phone.asking %@ %@", {kHello.name, *phone->code()}))) << program->output();
    phone->close();
    EXPECT_TRUE(shows(line("terminal.phone.gaveUp %@", {kHello.name}))) << program->output();
    EXPECT_EQ(program->terminate(kLimitSeconds), 0) << program->output();
    EXPECT_EQ(occurrences(program->output(), line("terminal.log.notFile %@", {log.string()})), 1u) << program->output();
    EXPECT_EQ(std::filesystem::symlink_status(log).type(), std::filesystem::file_type::fifo);
}

// Nobody reads the terminal any more: the program goes on without its lines, and ends as asked.
TEST_F(AppTerminal, GoesOnWhenNobodyReadsItsLines)
{
    start({});
    ASSERT_TRUE(program->waitUntilReady()) << program->output();
    program->closeOutput();
    // Each change of the dongle is a line nobody reads: found, lost, found again.
    testing::DongleSimulator dongle(main, devices.path(), "ttyACM0");
    ASSERT_TRUE(testing::pumpUntil(
        main, [&] { return dongle.pingsAnswered() > 0; }, kLimitSeconds));
    dongle.unplug();
    dongle.plugIn();
    const int answered = dongle.pingsAnswered();
    ASSERT_TRUE(testing::pumpUntil(
        main, [&] { return dongle.pingsAnswered() > answered; }, kLimitSeconds));
    EXPECT_EQ(program->terminate(kLimitSeconds), 0);
}

// An X server that cannot hold the pointer at an edge (no XFixes): the program watches every
// move instead and says so once.
TEST_F(AppTerminal, SaysOnceThatEveryMoveIsWatchedWhereTheServerHasNoPointerBarriers)
{
    testing::XvfbServer server(1280, 800, {"-extension", "XFIXES"});
    ASSERT_TRUE(server.running()) << server.log();
    start({{"DISPLAY", server.displayName()}});
    EXPECT_TRUE(shows(line("terminal.edge.everyMove"))) << program->output();
    EXPECT_EQ(program->terminate(kLimitSeconds), 0) << program->output();
    EXPECT_EQ(occurrences(program->output(), line("terminal.edge.everyMove")), 1u) << program->output();
}

// Another program holds 47821: the port taken instead is named. --quiet leaves only problems,
// among them what keeps phones from connecting.
TEST_F(AppTerminal, NamesThePortTakenWhen47821IsHeldAndQuietShowsOnlyProblems)
{
    // Held by this test itself: a program of another test that holds it may let it go at any time.
    std::shared_ptr<Listener> holder;
    ASSERT_TRUE(testing::pollUntil(
        [&] {
            try {
                holder = Listener::create(reactor, kPort, {}, "127.0.0.1");
            } catch (const ConnectionError&) {}
            return holder != nullptr;
        },
        kLimitSeconds));
    const std::filesystem::path usbmuxd = home.path() / "no-usbmuxd";
    start({{"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (home.path() / "no-bus").string()},
           {"QUARN_USBMUXD_SOCKET", usbmuxd.string()}},
          {"--quiet"});
    EXPECT_TRUE(shows(line("terminal.discovery.noBus"))) << program->output();
    EXPECT_TRUE(shows(line("terminal.usbmux.missing %@", {usbmuxd.string()}))) << program->output();
    const std::optional<std::uint16_t> listening = port();
    ASSERT_TRUE(listening) << program->output();
    EXPECT_NE(*listening, kPort);
    EXPECT_TRUE(shows(line("terminal.listening.elsewhere %lld %lld",
                           {static_cast<long long>(kPort), static_cast<long long>(*listening)})))
        << program->output();
    EXPECT_EQ(program->terminate(kLimitSeconds), 0) << program->output();
    EXPECT_EQ(program->output().find(line("terminal.ready")), std::string::npos) << program->output();
}

// A folder every user may write in, as the temporary folder is.
class SharedFolder : public testing::TemporaryFolder {
public:
    SharedFolder() { std::filesystem::permissions(path(), static_cast<std::filesystem::perms>(01777)); }
};

// Without a runtime folder from the session, later launches find the program through a folder of
// the user's own that it makes in the temporary folder. Another user who made that folder first,
// with a socket in it, neither keeps the program from starting nor hears from it: the program
// says why it cannot use the folder, and starts.
TEST_F(AppTerminal, WithoutARuntimeFolderLaterLaunchesMeetInAFolderOfTheUsersOwn)
{
    const std::string folderName = "jp.kalveno.quarn-" + std::to_string(::getuid());
    const std::string socketName = "quarn-" + std::to_string(::getuid());
    SharedFolder shared;
    start({{"XDG_RUNTIME_DIR", ""}, {"TMPDIR", shared.path().string()}});
    ASSERT_TRUE(program->waitUntilReady()) << program->output();
    ProgramUnderTest again(QUARN_BINARY, home.path(), devices.path(),
                           {{"XDG_RUNTIME_DIR", ""}, {"TMPDIR", shared.path().string()}}, {"--mode", "extended"});
    EXPECT_EQ(again.waitForExit(kLimitSeconds), 0) << again.output();
    EXPECT_NE(again.output().find(line("terminal.alreadyRunning.extended")), std::string::npos) << again.output();
    struct stat made {};
    ASSERT_EQ(::lstat((shared.path() / folderName).c_str(), &made), 0);
    EXPECT_TRUE(S_ISDIR(made.st_mode));
    EXPECT_EQ(made.st_mode & 0777, 0700u);
    EXPECT_EQ(program->terminate(kLimitSeconds), 0) << program->output();

    SharedFolder squatted;
    const std::filesystem::path place = squatted.path() / folderName;
    testing::NobodyProcess squatter([&](const std::function<void()>& ready) {
        if (::mkdir(place.c_str(), 0777) != 0 || ::chmod(place.c_str(), 0777) != 0) return -1;
        const UniqueFd listening = testing::listenLocally(place / socketName);
        if (!listening || ::chmod((place / socketName).c_str(), 0777) != 0) return -1;
        ready();
        const UniqueFd taken(::accept(listening.get(), nullptr, nullptr));
        return 1;
    });
    ASSERT_TRUE(squatter.waitUntilReady(kLimitSeconds));
    start({{"XDG_RUNTIME_DIR", ""}, {"TMPDIR", squatted.path().string()}});
    EXPECT_TRUE(shows(
        line("terminal.instanceFolder.unsafe %@ %@", {place.string(), L10n::text("terminal.folderFault.otherOwner")})))
        << program->output();
    EXPECT_TRUE(shows(line("terminal.instanceFolder.none"))) << program->output();
    EXPECT_TRUE(program->waitUntilReady()) << program->output();
    EXPECT_EQ(program->terminate(kLimitSeconds), 0) << program->output();
    EXPECT_EQ(squatter.answer(0), std::nullopt) << "the squatter was never connected to";
}

}  // namespace
}  // namespace quarn
