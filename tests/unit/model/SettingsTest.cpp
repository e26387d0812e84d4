/*
 * Exercises Settings over the simulated platform's defaults store and login-item service. A test
 * fills the store first, builds Settings on it, then reads both the getters and the raw store,
 * because a value that falls back when read must not overwrite what is stored. Assignments tell
 * observers, write through to the store and tell did-change observers, in that order. A second
 * Settings on the same platform plays the part of the next start.
 */
#include "model/Settings.hpp"
#include "platform/sim/SimPlatform.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarn {
namespace {

using Property = Settings::Property;

class SettingsTest : public ::testing::Test {
protected:
    // A stored object of that type, not a registered default.
    template <class T>
    std::optional<T> stored(const std::string& key)
    {
        const auto& contents = sim.defaults->contents();
        auto it = contents.find(key);
        // A value of another type counts as absent, so an expectation on stored<T>() checks the
        // stored type as well as the value.
        if (it == contents.end() || !std::holds_alternative<T>(it->second)) return std::nullopt;
        return std::get<T>(it->second);
    }

    std::vector<std::string> storedKeys()
    {
        std::vector<std::string> keys;
        for (const auto& [key, value] : sim.defaults->contents()) keys.push_back(key);
        return keys;
    }

    // Each test gets its own fixture and so an empty store; loops that need one per case build
    // their own platform.
    sim::SimPlatform sim;
};

TEST_F(SettingsTest, FreshStoreStartsWithTheDefaultsAndMigratesTheQuality)
{
    // A legacy key, put there so that its removal at start can be seen in the list of stored keys
    // below.
    sim.defaults->set("allowedDisplayClients", Bytes{1, 2, 3});
    Settings s(sim.platform());

    // These values come from the defaults and not from the store, which the key list at the end
    // proves.
    EXPECT_TRUE(s.edgeSwitch());
    EXPECT_EQ(s.edge(), Edge::right);
    EXPECT_EQ(s.edgeDisplay(), "");
    EXPECT_EQ(s.edgeAlong(), 0.5);
    EXPECT_EQ(s.edgePush(), 60);
    EXPECT_EQ(s.duoSpan(), 1200);
    EXPECT_EQ(s.hotkey(), (Hotkey{2, 0x1C0000}));
    EXPECT_EQ(s.mouseSpeed(), 1.0);
    EXPECT_EQ(s.scrollSpeed(), 1.0);
    EXPECT_FALSE(s.invertScroll());
    EXPECT_TRUE(s.scrollByDrag());
    EXPECT_EQ(s.videoQuality(), VideoQuality::automatic);
    EXPECT_EQ(s.displaySize(), DisplaySize::standard);
    EXPECT_FALSE(s.notebookFit());
    EXPECT_EQ(s.phoneModel(), "");
    EXPECT_FALSE(s.extendedEnabled());
    EXPECT_TRUE(s.pairedPhones().empty());
    EXPECT_FALSE(s.launchAtLogin());
    // placement() joins edgeDisplay, edge and edgeAlong into one value.
    EXPECT_EQ(s.placement(), (PhonePlacement{"", Edge::right, 0.5}));

    // Nothing but the migration is written at start, and the legacy key is gone.
    EXPECT_EQ(storedKeys(), (std::vector<std::string>{"videoQuality", "videoQualityAutoMigrated"}));
    // An empty optional never equals true, so this also fails if the flag is absent or stored as
    // another type.
    EXPECT_EQ(stored<bool>("videoQualityAutoMigrated"), true);
    EXPECT_EQ(stored<std::string>("videoQuality"), "auto");
}

TEST_F(SettingsTest, QualityMigrationRunsOncePerStore)
{
    struct Case {
        // nullopt leaves the flag out of the store, which must act the same as a stored false.
        std::optional<bool> migrated;
        std::string quality;
        VideoQuality expected;
    };
    // Without a true flag any stored quality is replaced by automatic. With it the choice is kept:
    // "high" stays high, while "ultra" merely reads as automatic.
    const Case cases[] = {
        {std::nullopt, "high", VideoQuality::automatic},
        {false, "standard", VideoQuality::automatic},
        {true, "high", VideoQuality::high},
        {true, "standard", VideoQuality::standard},
        {true, "ultra", VideoQuality::automatic},
    };
    for (const Case& c : cases) {
        // The migration leaves its flag in the store, so a shared platform would let only the
        // first case migrate.
        sim::SimPlatform fresh;
        if (c.migrated) fresh.defaults->set("videoQualityAutoMigrated", *c.migrated);
        fresh.defaults->set("videoQuality", c.quality);
        Settings s(fresh.platform());
        EXPECT_EQ(s.videoQuality(), c.expected) << c.quality;
        // An unrecognised string stays stored until the property is next assigned.
        EXPECT_EQ(fresh.defaults->string("videoQuality"), c.migrated == true ? c.quality : "auto");
    }
}

TEST_F(SettingsTest, UnrecognisedStoredValuesFallBack)
{
    // Raw values match exactly: the capital letter is enough to make this unrecognised.
    sim.defaults->set("edge", std::string("Left"));
    sim.defaults->set("displaySize", std::string("huge"));
    sim.defaults->set("hotkeyKeyCode", std::int64_t{49});
    // The text is the default modifiers in decimal, 0x1C0000 = 1835008. Were it parsed, the
    // shortcut would be key 49 with those modifiers; the expected key 2 shows that text is not
    // read as a number, and that key and modifiers fall back together.
    sim.defaults->set("hotkeyModifiers", std::string("1835008"));
    Settings s(sim.platform());

    EXPECT_EQ(s.edge(), Edge::right);
    EXPECT_EQ(s.displaySize(), DisplaySize::standard);
    // Modifiers that do not read as a number leave none: the shortcut falls back to the default.
    EXPECT_EQ(s.hotkey(), (Hotkey{2, 0x1C0000}));
    // Falling back is a matter of reading only; the odd text is still in the store.
    EXPECT_EQ(stored<std::string>("edge"), "Left");
}

// The shortcut is grabbed from every application: a damaged store must never make a plain key
// (or shift and a key) the shortcut, nor fail to start.
TEST_F(SettingsTest, DamagedStoredHotkeyGivesTheDefault)
{
    struct Case {
        std::int64_t keyCode;
        // Any type the store can hold, so that text, a bool and a negative double can stand where
        // a number belongs.
        DefaultsValue modifiers;
        Hotkey expected;
    };
    const Hotkey fallback{2, 0x1C0000};
    // Key codes 0 to 65535 are the range tried here: 65535 is kept, while 65536 and 1 << 40 would
    // both become 0 if cut to 16 bits, so they must be refused before any narrowing. For the
    // modifiers, 0x20000 is shift, which does not suffice alone but is fine beside another one, as
    // in 0x120000.
    const Case cases[] = {
        {65535, std::uint64_t{0x120000}, {65535, 0x120000}},
        {49, std::uint64_t{0x40000}, {49, 0x40000}},
        {65536, std::uint64_t{0x120000}, fallback},
        {-1, std::uint64_t{0x120000}, fallback},
        {std::int64_t{1} << 40, std::uint64_t{0x120000}, fallback},
        {49, std::string("abc"), fallback},
        {49, std::uint64_t{0}, fallback},
        {49, std::uint64_t{0x20000}, fallback},   // shift alone
        {49, std::uint64_t{0x200001}, fallback},  // bits that are no modifier of a shortcut
        {49, true, fallback},
        {49, -5.0, fallback},
    };
    for (const Case& c : cases) {
        sim::SimPlatform fresh;
        fresh.defaults->set("hotkeyKeyCode", c.keyCode);
        fresh.defaults->set("hotkeyModifiers", c.modifiers);
        EXPECT_EQ(Settings(fresh.platform()).hotkey(), c.expected) << c.keyCode;
    }
}

TEST_F(SettingsTest, PairedPhonesThatDoNotDecodeReadAsNoneAndStayStored)
{
    // Respectively no JSON at all, a list whose phone lacks a member, and a complete phone that is
    // not inside a list.
    const Bytes undecodable[] = {
        bytesOf("not json"),
        bytesOf(R"([{"key":"AAEC","name":"A","model":"iPhone15,2"}])"),  // no lastUsed
        bytesOf(R"({"key":"AAEC","name":"A","model":"iPhone15,2","lastUsed":0})"),
    };
    for (const Bytes& data : undecodable) {
        sim::SimPlatform fresh;
        fresh.defaults->set("pairedPhones", data);
        Settings s(fresh.platform());
        EXPECT_TRUE(s.pairedPhones().empty()) << textOf(data);
        // The bytes must survive the failed read, since writing back an empty list would lose the
        // pairings for good.
        EXPECT_EQ(fresh.defaults->data("pairedPhones"), data);
    }

    // Here the value has the wrong type, so there are no bytes to decode; the result is the same
    // empty list.
    sim.defaults->set("pairedPhones", std::string("a string, not data"));
    EXPECT_TRUE(Settings(sim.platform()).pairedPhones().empty());
}

// `count` phones, the most recent first, each with a name of `nameLength` characters.
std::vector<PairedPhone> phones(std::size_t count, std::size_t nameLength = 8)
{
    std::vector<PairedPhone> list;
    for (std::size_t i = 0; i < count; ++i) {
        // The key byte repeats after 256 phones, but the dates keep falling by one, so the phones
        // stay distinct and in order, the most recent first.
        list.push_back(PairedPhone{Bytes(32, static_cast<std::uint8_t>(i)), std::string(nameLength, 'n'), "iPhone16,1",
                                   Date{1000.0 - static_cast<double>(i)}});
    }
    return list;
}

TEST_F(SettingsTest, PairedListKeepsItsMostRecentPhonesWithinItsBounds)
{
    // A stored list longer than the bound reads as its front.
    const auto many = phones(5000);
    sim.defaults->set("pairedPhones", PairedPhone::encodeList(many));
    Settings s(sim.platform());
    // The bound is 64 phones, and the front of the list is kept because the most recent come
    // first.
    const std::vector<PairedPhone> front(many.begin(), many.begin() + 64);
    EXPECT_EQ(s.pairedPhones(), front);
    EXPECT_EQ(stored<Bytes>("pairedPhones"), PairedPhone::encodeList(many));  // untouched until assigned

    // Assigning trims the list before it is stored, so the getter and the store agree from here
    // on.
    s.setPairedPhones(many);
    EXPECT_EQ(s.pairedPhones(), front);
    EXPECT_EQ(stored<Bytes>("pairedPhones"), PairedPhone::encodeList(front));

    // Phones with names as long as a hello can carry: as many as fit the size bound.
    const auto longNamed = phones(10, 60'000);
    // Ten phones are well under the count bound, so only size can cut them. Each takes a little
    // over 60,000 bytes: four fit, and a fifth would pass the bound.
    s.setPairedPhones(longNamed);
    ASSERT_EQ(s.pairedPhones().size(), 4u);
    EXPECT_EQ(s.pairedPhones(), std::vector<PairedPhone>(longNamed.begin(), longNamed.begin() + 4));
}

TEST_F(SettingsTest, EveryAssignmentIsWrittenThroughAndReadBackAtTheNextStart)
{
    const PairedPhone phone{Bytes{0, 1, 2}, "Phone", "iPhone15,2", Date{1234.5}};
    {
        Settings s(sim.platform());
        // Every value assigned here differs from its default; a write that got lost would show as
        // the default later.
        s.setEdgeSwitch(false);
        s.setEdge(Edge::top);
        s.setEdgeDisplay("37D8832A-2D66-02CA-B9F7-8F30A301B230");
        s.setEdgeAlong(0.25);
        s.setEdgePush(80);
        s.setDuoSpan(900);
        s.setHotkey(Hotkey{49, 0x120000});
        s.setMouseSpeed(1.5);
        s.setScrollSpeed(0.5);
        s.setInvertScroll(true);
        s.setScrollByDrag(false);
        s.setVideoQuality(VideoQuality::high);
        s.setDisplaySize(DisplaySize::large);
        s.setNotebookFit(true);
        s.setPhoneModel("Pixel 9");
        s.setExtendedEnabled(true);
        s.setPairedPhones({phone});
    }
    EXPECT_EQ(stored<bool>("edgeSwitch"), false);
    EXPECT_EQ(stored<std::string>("edge"), "top");
    EXPECT_EQ(stored<double>("edgeAlong"), 0.25);
    // The two halves of the shortcut are stored under their own keys with different types, signed
    // for the key code and unsigned for the modifiers.
    EXPECT_EQ(stored<std::int64_t>("hotkeyKeyCode"), 49);
    EXPECT_EQ(stored<std::uint64_t>("hotkeyModifiers"), 0x120000u);
    EXPECT_EQ(stored<std::string>("videoQuality"), "high");
    EXPECT_EQ(stored<std::string>("displaySize"), "large");
    EXPECT_EQ(stored<std::string>("phoneModel"), "Pixel 9");
    EXPECT_EQ(stored<Bytes>("pairedPhones"), PairedPhone::encodeList({phone}));

    Settings s(sim.platform());
    EXPECT_FALSE(s.edgeSwitch());
    EXPECT_EQ(s.placement(), (PhonePlacement{"37D8832A-2D66-02CA-B9F7-8F30A301B230", Edge::top, 0.25}));
    EXPECT_EQ(s.edgePush(), 80);
    EXPECT_EQ(s.duoSpan(), 900);
    EXPECT_EQ(s.hotkey(), (Hotkey{49, 0x120000}));
    EXPECT_EQ(s.mouseSpeed(), 1.5);
    EXPECT_EQ(s.scrollSpeed(), 0.5);
    EXPECT_TRUE(s.invertScroll());
    EXPECT_FALSE(s.scrollByDrag());
    // Still high at the second start, because the first one had already set the migration flag.
    EXPECT_EQ(s.videoQuality(), VideoQuality::high);
    EXPECT_EQ(s.displaySize(), DisplaySize::large);
    EXPECT_TRUE(s.notebookFit());
    EXPECT_EQ(s.phoneModel(), "Pixel 9");
    EXPECT_TRUE(s.extendedEnabled());
    EXPECT_EQ(s.pairedPhones(), std::vector<PairedPhone>{phone});
    // Nothing assigned the kind: it is worked out again from the stored model name.
    EXPECT_EQ(s.phoneKind(), PhoneKind::otherPhone);
}

TEST_F(SettingsTest, ObserversHearEveryAssignmentBeforeTheValueChanges)
{
    Settings s(sim.platform());
    std::vector<std::pair<Property, DisplaySize>> heard;
    // Reads the property from inside the callback, which is how the test sees that the old value
    // is still in place.
    auto id = s.addObserver([&](Property p) { heard.emplace_back(p, s.displaySize()); });

    s.setDisplaySize(DisplaySize::large);
    // Assigning an equal value is announced too. The size heard goes standard, large, large: the
    // old one at the first call, then the one already set.
    s.setDisplaySize(DisplaySize::large);
    s.setNotebookFit(false);
    EXPECT_EQ(heard, (std::vector<std::pair<Property, DisplaySize>>{{Property::displaySize, DisplaySize::standard},
                                                                    {Property::displaySize, DisplaySize::large},
                                                                    {Property::notebookFit, DisplaySize::large}}));

    s.removeObserver(id);
    s.setDisplaySize(DisplaySize::small);
    EXPECT_EQ(heard.size(), 3u);
}

// A did-change observer reads what was assigned and what follows from it, stored already.
TEST_F(SettingsTest, DidChangeObserversHearOnceTheValueAndWhatFollowsFromItAreStored)
{
    Settings s(sim.platform());
    std::vector<std::string> heard;
    s.addObserver([&](Property) { heard.push_back("before"); });
    s.addDidChangeObserver([&](Property property) {
        if (property == Property::videoQuality) {
            // Reads the store and not the getter, to prove the write came before this call; a
            // missing value would show as "?".
            heard.push_back("quality " + stored<std::string>(Settings::kVideoQualityKey).value_or("?"));
        } else if (property == Property::phoneModel) {
            // The kind follows from the model, so it must be up to date by the time observers are
            // told.
            heard.push_back(std::string("fold ") + (s.phoneKind() == PhoneKind::fold ? "yes" : "no"));
        } else if (property == Property::pairedPhones) {
            // The bool turns into "1" when the key is in the store and "0" when it is not.
            heard.push_back("paired stored " + std::to_string(sim.defaults->contents().contains("pairedPhones")));
        }
    });

    s.setVideoQuality(VideoQuality::high);
    s.setPhoneModel("Galaxy Z FOLD6");
    s.setPairedPhones({PairedPhone{Bytes(32, 1), "Aki", "iPhone16,1", Date{0}}});
    EXPECT_EQ(heard,
              (std::vector<std::string>{"before", "quality high", "before", "fold yes", "before", "paired stored 1"}));
}

TEST_F(SettingsTest, AnObserverMayRemoveItselfWhileBeingTold)
{
    Settings s(sim.platform());
    int calls = 0;
    // Declared before the lambda, which captures it by reference and so sees the id assigned once
    // addObserver has returned.
    Settings::ObserverId id = 0;
    id = s.addObserver([&](Property) {
        ++calls;
        // Removes the running observer from within its own call, so the notifying loop must cope
        // with its list changing under it.
        s.removeObserver(id);
    });
    s.setEdgeSwitch(true);
    // The second assignment would raise the count to 2 if the observer were still registered.
    s.setEdgeSwitch(true);
    EXPECT_EQ(calls, 1);
}

TEST_F(SettingsTest, PhoneModelSetsThePhoneKindAtStartAndOnAssignment)
{
    // Stored before Settings is built, so the kind has to be derived at start without any
    // assignment.
    sim.defaults->set("phoneModel", std::string("motorola razr 50"));
    Settings s(sim.platform());
    EXPECT_EQ(s.phoneKind(), PhoneKind::flip);

    s.setPhoneModel("Galaxy Z FOLD6");
    // The model is written with FOLD in capitals, so the match must ignore case.
    EXPECT_EQ(s.phoneKind(), PhoneKind::fold);
    s.setPhoneModel("");
    // An empty model, which is also the default, counts as an iPhone.
    EXPECT_EQ(s.phoneKind(), PhoneKind::iPhone);
}

TEST_F(SettingsTest, LaunchAtLoginStartsFromTheServiceAndChangesOnlyWhatDiffers)
{
    sim.loginItems->enabled = true;
    Settings s(sim.platform());
    EXPECT_TRUE(s.launchAtLogin());

    // The service is already enabled, so neither a register nor an unregister call may follow.
    s.setLaunchAtLogin(true);
    EXPECT_EQ(sim.loginItems->registerCalls, 0);
    EXPECT_EQ(sim.loginItems->unregisterCalls, 0);

    s.setLaunchAtLogin(false);
    EXPECT_EQ(sim.loginItems->unregisterCalls, 1);
    EXPECT_FALSE(sim.loginItems->enabled);
    s.setLaunchAtLogin(true);
    EXPECT_EQ(sim.loginItems->registerCalls, 1);
    EXPECT_TRUE(sim.loginItems->enabled);

    EXPECT_TRUE(sim.systemLog->lines().empty());
    // The login state lives in the service alone and leaves no key in the store.
    EXPECT_EQ(storedKeys(), (std::vector<std::string>{"videoQuality", "videoQualityAutoMigrated"}));
}

TEST_F(SettingsTest, LoginItemFailuresAreLoggedAndTheAssignedValueKept)
{
    using Operation = sim::SimLoginItems::Operation;
    // When the status cannot be read at start the setting is false. This failure is not logged:
    // its text is missing from the lines expected at the end.
    sim.loginItems->failNext(Operation::status, "no service");
    Settings s(sim.platform());
    EXPECT_FALSE(s.launchAtLogin());

    sim.loginItems->failNext(Operation::registration, "Operation not permitted");
    s.setLaunchAtLogin(true);
    // The setting keeps what was assigned although the service refused, so the two disagree from
    // here.
    EXPECT_TRUE(s.launchAtLogin());
    EXPECT_FALSE(sim.loginItems->enabled);

    // Set by hand, since the registration above failed and there would be nothing to unregister.
    sim.loginItems->enabled = true;
    sim.loginItems->failNext(Operation::unregistration, "Invalid argument");
    s.setLaunchAtLogin(false);
    EXPECT_FALSE(s.launchAtLogin());

    // Assigning asks the service for its status, and a failure of that question is logged like the
    // other two.
    sim.loginItems->failNext(Operation::status, "no status");
    s.setLaunchAtLogin(true);

    EXPECT_EQ(sim.systemLog->lines(), (std::vector<std::string>{"ログイン項目の変更に失敗: Operation not permitted",
                                                                "ログイン項目の変更に失敗: Invalid argument",
                                                                "ログイン項目の変更に失敗: no status"}));
}

}  // namespace
}  // namespace quarn
