#include "model/Settings.hpp"

#include "model/PhoneKind.hpp"

#include <limits>
#include <type_traits>

namespace quarn {

namespace {

constexpr const char* kEdgeSwitchKey = "edgeSwitch";
constexpr const char* kEdgeKey = "edge";
constexpr const char* kEdgeDisplayKey = "edgeDisplay";
constexpr const char* kEdgeAlongKey = "edgeAlong";
constexpr const char* kEdgePushKey = "edgePush";
constexpr const char* kDuoSpanKey = "duoSpan";
constexpr const char* kHotkeyKeyCodeKey = "hotkeyKeyCode";
constexpr const char* kHotkeyModifiersKey = "hotkeyModifiers";
constexpr const char* kMouseSpeedKey = "mouseSpeed";
constexpr const char* kScrollSpeedKey = "scrollSpeed";
constexpr const char* kInvertScrollKey = "invertScroll";
constexpr const char* kScrollByDragKey = "scrollByDrag";
constexpr const char* kDisplaySizeKey = "displaySize";
constexpr const char* kNotebookFitKey = "notebookFit";
constexpr const char* kPhoneModelKey = "phoneModel";
constexpr const char* kExtendedEnabledKey = "extendedEnabled";
constexpr const char* kPairedPhonesKey = "pairedPhones";

// Set once the stored quality has been moved to "auto", which older versions did not offer.
constexpr const char* kVideoQualityAutoMigratedKey = "videoQualityAutoMigrated";
// A list of older versions, no longer used; removed at every start.
constexpr const char* kLegacyAllowedClientsKey = "allowedDisplayClients";

// The paired list keeps its most recent phones up to both bounds; older ones are forgotten (they
// are asked about again when they come back). The size bound keeps the stored list far below
// what the settings file may hold, however long the names that phones give.
constexpr std::size_t kMaxPairedPhones = 64;
constexpr std::size_t kMaxPairedPhonesBytes = 256 * 1024;

constexpr const char* kLoginItemFailure = "ログイン項目の変更に失敗: ";

// Ctrl+Alt+Super+D: the macOS virtual key code of D with control, option and command.
constexpr Hotkey kDefaultHotkey{2, 0x40000 | 0x80000 | 0x100000};

void registerDefaults(Defaults& d)
{
    d.registerDefaults({
        {kEdgeSwitchKey, true},
        {kEdgeKey, std::string(rawValue(Edge::right))},
        {kEdgeDisplayKey, std::string()},
        {kEdgeAlongKey, 0.5},
        {kEdgePushKey, 60.0},
        {kDuoSpanKey, 1200.0},
        {kHotkeyKeyCodeKey, std::int64_t{kDefaultHotkey.keyCode}},
        {kHotkeyModifiersKey, std::uint64_t{kDefaultHotkey.modifiers}},
        {kMouseSpeedKey, 1.0},
        {kScrollSpeedKey, 1.0},
        {kInvertScrollKey, false},
        {kScrollByDragKey, true},
        {Settings::kVideoQualityKey, std::string(rawValue(VideoQuality::standard))},
    });
}

// The modifiers as an unsigned 64-bit number; a stored object that is no number reads as none.
EventFlags modifiersFrom(const std::optional<DefaultsValue>& value)
{
    if (!value) return 0;
    if (auto* n = std::get_if<std::uint64_t>(&*value)) return *n;
    if (auto* n = std::get_if<std::int64_t>(&*value)) return static_cast<EventFlags>(*n);
    if (auto* b = std::get_if<bool>(&*value)) return *b ? 1 : 0;
    if (auto* d = std::get_if<double>(&*value)) {
        constexpr double kTwoTo64 = 18446744073709551616.0;
        return *d >= 0 && *d < kTwoTo64 ? static_cast<EventFlags>(*d) : 0;
    }
    return 0;
}

// A stored key code that a 16-bit key code cannot hold, or modifiers without control, option or
// command (however they came there), are taken as damage: the whole default shortcut holds.
// The shortcut is grabbed from every application, so a plain key (or shift and a key) would stop
// typing that key anywhere.
Hotkey readHotkey(Defaults& d)
{
    std::int64_t keyCode = d.integer(kHotkeyKeyCodeKey);
    if (keyCode < 0 || keyCode > std::numeric_limits<std::uint16_t>::max()) return kDefaultHotkey;
    EventFlags modifiers = modifiersFrom(d.object(kHotkeyModifiersKey));
    if ((modifiers & Hotkey::kRequiredModifiers) == 0) return kDefaultHotkey;
    return Hotkey{static_cast<std::uint16_t>(keyCode), modifiers};
}

// How each plain property is stored: Bools and Doubles as they are, the enumerations as the raw
// strings of their cases.
DefaultsValue storedForm(bool value)
{
    return value;
}

DefaultsValue storedForm(double value)
{
    return value;
}

DefaultsValue storedForm(const std::string& value)
{
    return value;
}

template <class Enumeration>
requires std::is_enum_v<Enumeration> DefaultsValue storedForm(Enumeration value)
{
    return std::string(rawValue(value));
}

// The front of `phones` that fits both bounds of the paired list.
std::vector<PairedPhone> boundedPairedList(std::vector<PairedPhone> phones)
{
    std::size_t kept = 0;
    std::size_t bytes = 0;
    for (; kept < phones.size() && kept < kMaxPairedPhones; ++kept) {
        bytes += PairedPhone::encodeList({phones[kept]}).size();
        if (bytes > kMaxPairedPhonesBytes) break;
    }
    phones.resize(kept);
    return phones;
}

}  // namespace

Settings::Settings(const Platform& platform)
    : d_(platform.defaults), loginItems_(platform.loginItems), systemLog_(platform.systemLog)
{
    Defaults& d = *d_;
    registerDefaults(d);

    edgeSwitch_ = d.boolean(kEdgeSwitchKey);
    edge_ = edgeFromRaw(d.string(kEdgeKey).value_or("")).value_or(Edge::right);
    edgeDisplay_ = d.string(kEdgeDisplayKey).value_or("");
    edgeAlong_ = d.doubleValue(kEdgeAlongKey);
    edgePush_ = d.doubleValue(kEdgePushKey);
    duoSpan_ = d.doubleValue(kDuoSpanKey);
    hotkey_ = readHotkey(d);
    mouseSpeed_ = d.doubleValue(kMouseSpeedKey);
    scrollSpeed_ = d.doubleValue(kScrollSpeedKey);
    invertScroll_ = d.boolean(kInvertScrollKey);
    scrollByDrag_ = d.boolean(kScrollByDragKey);

    if (!d.boolean(kVideoQualityAutoMigratedKey)) {
        d.set(kVideoQualityAutoMigratedKey, true);
        d.set(kVideoQualityKey, std::string(rawValue(VideoQuality::automatic)));
    }
    videoQuality_ = videoQualityFromRaw(d.string(kVideoQualityKey).value_or("")).value_or(VideoQuality::automatic);
    displaySize_ = displaySizeFromRaw(d.string(kDisplaySizeKey).value_or("")).value_or(DisplaySize::standard);

    notebookFit_ = d.boolean(kNotebookFitKey);
    phoneModel_ = d.string(kPhoneModelKey).value_or("");
    phoneKind_ = phoneKindFromModel(phoneModel_);
    extendedEnabled_ = d.boolean(kExtendedEnabledKey);

    if (auto data = d.data(kPairedPhonesKey)) {
        pairedPhones_ = boundedPairedList(PairedPhone::decodeList(*data).value_or(std::vector<PairedPhone>{}));
    }

    d.remove(kLegacyAllowedClientsKey);

    try {
        launchAtLogin_ = loginItems_->isEnabled();
    } catch (const LoginItemError&) {
        // Start-up never fails: an unreadable login item reads as not registered.
        launchAtLogin_ = false;
    }
}

Settings::ObserverId Settings::addObserver(Observer observer)
{
    return observers_.add(std::move(observer));
}

Settings::ObserverId Settings::addDidChangeObserver(Observer observer)
{
    return observers_.addDidChange(std::move(observer));
}

void Settings::removeObserver(ObserverId id)
{
    observers_.remove(id);
}

template <class T, class Finish>
void Settings::assign(Property property, T& member, T value, Finish finish)
{
    observers_.notify(property);
    member = std::move(value);
    finish();
    observers_.notifyDidChange(property);
}

template <class T>
void Settings::assignStored(Property property, T& member, T value, const char* key)
{
    assign(property, member, std::move(value), [&] { d_->set(key, storedForm(member)); });
}

PhonePlacement Settings::placement() const
{
    return PhonePlacement{edgeDisplay_, edge_, edgeAlong_};
}

void Settings::setEdgeSwitch(bool value)
{
    assignStored(Property::edgeSwitch, edgeSwitch_, value, kEdgeSwitchKey);
}

void Settings::setEdge(Edge value)
{
    assignStored(Property::edge, edge_, value, kEdgeKey);
}

void Settings::setEdgeDisplay(std::string value)
{
    assignStored(Property::edgeDisplay, edgeDisplay_, std::move(value), kEdgeDisplayKey);
}

void Settings::setEdgeAlong(double value)
{
    assignStored(Property::edgeAlong, edgeAlong_, value, kEdgeAlongKey);
}

void Settings::setEdgePush(double value)
{
    assignStored(Property::edgePush, edgePush_, value, kEdgePushKey);
}

void Settings::setDuoSpan(double value)
{
    assignStored(Property::duoSpan, duoSpan_, value, kDuoSpanKey);
}

void Settings::setHotkey(Hotkey value)
{
    assign(Property::hotkey, hotkey_, value, [&] {
        d_->set(kHotkeyKeyCodeKey, std::int64_t{value.keyCode});
        d_->set(kHotkeyModifiersKey, std::uint64_t{value.modifiers});
    });
}

void Settings::setMouseSpeed(double value)
{
    assignStored(Property::mouseSpeed, mouseSpeed_, value, kMouseSpeedKey);
}

void Settings::setScrollSpeed(double value)
{
    assignStored(Property::scrollSpeed, scrollSpeed_, value, kScrollSpeedKey);
}

void Settings::setInvertScroll(bool value)
{
    assignStored(Property::invertScroll, invertScroll_, value, kInvertScrollKey);
}

void Settings::setScrollByDrag(bool value)
{
    assignStored(Property::scrollByDrag, scrollByDrag_, value, kScrollByDragKey);
}

void Settings::setVideoQuality(VideoQuality value)
{
    assignStored(Property::videoQuality, videoQuality_, value, kVideoQualityKey);
}

void Settings::setDisplaySize(DisplaySize value)
{
    assignStored(Property::displaySize, displaySize_, value, kDisplaySizeKey);
}

void Settings::setNotebookFit(bool value)
{
    assignStored(Property::notebookFit, notebookFit_, value, kNotebookFitKey);
}

void Settings::setPhoneModel(std::string value)
{
    assign(Property::phoneModel, phoneModel_, std::move(value), [this] {
        d_->set(kPhoneModelKey, storedForm(phoneModel_));
        phoneKind_ = phoneKindFromModel(phoneModel_);
    });
}

void Settings::setExtendedEnabled(bool value)
{
    assignStored(Property::extendedEnabled, extendedEnabled_, value, kExtendedEnabledKey);
}

void Settings::setPairedPhones(std::vector<PairedPhone> value)
{
    assign(Property::pairedPhones, pairedPhones_, boundedPairedList(std::move(value)), [this] {
        // Encoding cannot fail: text that is not UTF-8 is replaced, never refused.
        d_->set(kPairedPhonesKey, PairedPhone::encodeList(pairedPhones_));
    });
}

void Settings::setLaunchAtLogin(bool value)
{
    assign(Property::launchAtLogin, launchAtLogin_, value, [&] {
        try {
            if (loginItems_->isEnabled() == value) return;
            if (value) loginItems_->registerApp();
            else loginItems_->unregisterApp();
        } catch (const LoginItemError& error) {
            systemLog_->error(kLoginItemFailure + std::string(error.what()));
        }
    });
}

}  // namespace quarn
