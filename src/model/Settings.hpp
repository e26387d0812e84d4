#pragma once

#include "base/ObserverList.hpp"
#include "model/DisplaySize.hpp"
#include "model/Edge.hpp"
#include "model/Hotkey.hpp"
#include "model/PairedPhone.hpp"
#include "model/PhoneKind.hpp"
#include "model/PhonePlacement.hpp"
#include "model/VideoQuality.hpp"
#include "platform/Platform.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quarn {

// The application's persisted settings. Every property is read from the user-defaults store
// once, at creation, and written through to it on every assignment (the login item goes to the
// login-item service instead). Used on the main thread only.
//
// Observers are told of every assignment before the value changes, also when the new value
// equals the current one, on the assigning thread.
class Settings {
public:
    enum class Property {
        edgeSwitch,
        edge,
        edgeDisplay,
        edgeAlong,
        edgePush,
        duoSpan,
        hotkey,
        mouseSpeed,
        scrollSpeed,
        invertScroll,
        scrollByDrag,
        videoQuality,
        displaySize,
        notebookFit,
        phoneModel,
        extendedEnabled,
        pairedPhones,
        launchAtLogin,
    };
    using Observer = ObserverList<Property>::Observer;
    using ObserverId = ObserverList<Property>::Id;

    // The screen capture reads the quality under this key straight from the store.
    static constexpr const char* kVideoQualityKey = "videoQuality";

    // An instance over the given services (`defaults`, `loginItems` and `systemLog` are used).
    // Runs the start-up: registers the defaults, migrates, reads every property and removes the
    // legacy key.
    explicit Settings(const Platform& platform);

    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    // An observer told before each assignment (also of an unchanged value), and one told after
    // it, once the value is stored and every observer of the assignment has been told.
    ObserverId addObserver(Observer observer);
    ObserverId addDidChangeObserver(Observer observer);
    // Removes an observer of either kind.
    void removeObserver(ObserverId id);

    bool edgeSwitch() const { return edgeSwitch_; }
    Edge edge() const { return edge_; }
    const std::string& edgeDisplay() const { return edgeDisplay_; }
    double edgeAlong() const { return edgeAlong_; }
    double edgePush() const { return edgePush_; }
    double duoSpan() const { return duoSpan_; }
    Hotkey hotkey() const { return hotkey_; }
    double mouseSpeed() const { return mouseSpeed_; }
    double scrollSpeed() const { return scrollSpeed_; }
    bool invertScroll() const { return invertScroll_; }
    bool scrollByDrag() const { return scrollByDrag_; }
    VideoQuality videoQuality() const { return videoQuality_; }
    DisplaySize displaySize() const { return displaySize_; }
    bool notebookFit() const { return notebookFit_; }
    const std::string& phoneModel() const { return phoneModel_; }
    // The kind of the phone model (an iPhone while no model is known); follows `setPhoneModel`.
    PhoneKind phoneKind() const { return phoneKind_; }
    bool extendedEnabled() const { return extendedEnabled_; }
    const std::vector<PairedPhone>& pairedPhones() const { return pairedPhones_; }
    bool launchAtLogin() const { return launchAtLogin_; }

    // (edgeDisplay, edge, edgeAlong), built afresh on every call.
    PhonePlacement placement() const;

    void setEdgeSwitch(bool value);
    void setEdge(Edge value);
    void setEdgeDisplay(std::string value);
    void setEdgeAlong(double value);
    void setEdgePush(double value);
    void setDuoSpan(double value);
    void setHotkey(Hotkey value);
    void setMouseSpeed(double value);
    void setScrollSpeed(double value);
    void setInvertScroll(bool value);
    void setScrollByDrag(bool value);
    void setVideoQuality(VideoQuality value);
    void setDisplaySize(DisplaySize value);
    void setNotebookFit(bool value);
    // Also sets `phoneKind` from the new model.
    void setPhoneModel(std::string value);
    void setExtendedEnabled(bool value);
    // Keeps the front of the list (the most recently admitted phones): at most 64 phones, and no
    // more than fit 256 KiB encoded. A stored list is read with the same bounds.
    void setPairedPhones(std::vector<PairedPhone> value);
    // Registers or unregisters the login item when its state differs; a failure is written to
    // the system log and the property keeps the assigned value.
    void setLaunchAtLogin(bool value);

private:
    // Tells the observers, takes the value, runs `finish` (what follows from it) and tells the
    // did-change observers.
    template <class T, class Finish>
    void assign(Property property, T& member, T value, Finish finish);
    // The same, writing the value through under `key`.
    template <class T>
    void assignStored(Property property, T& member, T value, const char* key);

    std::shared_ptr<Defaults> d_;
    std::shared_ptr<LoginItems> loginItems_;
    std::shared_ptr<SystemLog> systemLog_;

    bool edgeSwitch_ = true;
    Edge edge_ = Edge::right;
    std::string edgeDisplay_;
    double edgeAlong_ = 0.5;
    double edgePush_ = 60;
    double duoSpan_ = 1200;
    Hotkey hotkey_;
    double mouseSpeed_ = 1;
    double scrollSpeed_ = 1;
    bool invertScroll_ = false;
    bool scrollByDrag_ = true;
    VideoQuality videoQuality_ = VideoQuality::automatic;
    DisplaySize displaySize_ = DisplaySize::standard;
    bool notebookFit_ = false;
    std::string phoneModel_;
    PhoneKind phoneKind_ = PhoneKind::iPhone;
    bool extendedEnabled_ = false;
    std::vector<PairedPhone> pairedPhones_;
    bool launchAtLogin_ = false;

    ObserverList<Property> observers_;
};

}  // namespace quarn
