#pragma once

#include "app/Updater.hpp"
#include "base/L10n.hpp"
#include "model/DisplayInfo.hpp"
#include "settings_ui/SettingsView.hpp"
#include "support/ExtendedDisplayFixture.hpp"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace quarn::testing {

// The settings view over a simulated desktop, a virtual-time coordinator and the real settings
// model; phones connect over in-memory connections.
class SettingsViewFixture : public ExtendedDisplayFixture {
protected:
    // An update engine whose automatic checks are a flag of the test.
    class RecordingEngine : public Updater::Engine {
    public:
        explicit RecordingEngine(bool& automatic) : automatic_(automatic) {}
        bool automaticallyChecks() const override { return automatic_; }
        void setAutomaticallyChecks(bool on) override { automatic_ = on; }
        void checkForUpdates() override {}

    private:
        bool& automatic_;
    };

    SettingsViewFixture() { display = makeCoordinator(); }

    // The view goes before the coordinator it shows.
    void TearDown() override
    {
        view.reset();
        updater.reset();
        ExtendedDisplayFixture::TearDown();
    }

    // The view with recorded services; `displays` stands for the desktop's displays.
    SettingsView& makeView()
    {
        view.reset();
        nlohmann::json info = nlohmann::json::object();
        if (updaterAvailable)
            info = {{Updater::kFeedKey, "https://updates.example/feed"}, {Updater::kPublicKeyKey, "key"}};
        updater = std::make_unique<Updater>(
            info, [this](const nlohmann::json&) { return std::make_unique<RecordingEngine>(automaticUpdates); });
        SettingsView::Services services;
        services.setRecording = [this](bool on) { recordingCalls.push_back(on); };
        services.beep = [this] { ++beeps; };
        services.loadDisplays = [this] { return displays; };
        services.remoteAddresses = [this] { return addresses; };
        if (hasLanguageSettings) services.openLanguageSettings = [this] { ++languageOpens; };
        view = std::make_unique<SettingsView>(settings, *display, *updater, services);
        view->resize(520, 900);
        return *view;
    }

    // Runs the coordinator's jobs, then the window's pending refreshes.
    void pump()
    {
        main.runUntilIdle();
        QCoreApplication::processEvents();
    }

    // A remembered phone that has connected, said hello and whose session has started.
    std::shared_ptr<PhoneApp> connectPhone(const std::string& name = "Aki の iPhone")
    {
        return remembered(helloFrom(name), {.keepVideo = false, .identity = std::nullopt});
    }

    std::unique_ptr<Updater> updater;
    std::unique_ptr<SettingsView> view;

    std::vector<DisplayInfo> displays{{1, "MAIN-UUID", Rect{0, 0, 1440, 900}, true, DisplayForm::laptop}};
    bool updaterAvailable = false;
    bool automaticUpdates = true;
    std::vector<bool> recordingCalls;
    int beeps = 0;
    bool hasLanguageSettings = true;
    int languageOpens = 0;
};

}  // namespace quarn::testing
