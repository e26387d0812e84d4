#pragma once

#include "app/Updater.hpp"
#include "base/L10n.hpp"
#include "base/ManualQueue.hpp"
#include "display/ExtendedDisplay.hpp"
#include "model/DisplayLayout.hpp"
#include "model/Settings.hpp"
#include "platform/sim/SimPlatform.hpp"
#include "settings_ui/SettingsView.hpp"
#include "support/PhoneApp.hpp"
#include "transport/net/MemoryConnection.hpp"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace quarn::testing {

// The settings view over a simulated desktop, a virtual-time coordinator and the real settings
// model; phones connect over in-memory connections.
class SettingsViewFixture : public ::testing::Test {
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

    SettingsViewFixture()
    {
        sim.install();
        server = DisplayServer::make(serverQueue, {.port = 0, .host = "127.0.0.1"});
        sim.powerManagement->useClock(main);
        sim.screenCapture->useClock(main);
        sim.windowServer->addDisplay({"MAIN-UUID", Rect{0, 0, 1440, 900}, true, 0x610});
        extended = ExtendedDisplay::make({sim.platform(), main, main, settings, server, nullptr, captureQueue,
                                          [this] { return addresses; }});
    }

    ~SettingsViewFixture() override
    {
        view.reset();
        updater.reset();
        extended.reset();
        main.runUntilIdle();
        DisplayLayout::phoneKind = PhoneKind::iPhone;
    }

    // The view with recorded services; `displays` stands for the desktop's displays.
    SettingsView& makeView()
    {
        view.reset();
        nlohmann::json info = nlohmann::json::object();
        if (updaterAvailable) info = {{Updater::kFeedKey, "https://updates.example/feed"}, {Updater::kPublicKeyKey, "key"}};
        updater = std::make_unique<Updater>(info, [this](const nlohmann::json&) {
            return std::make_unique<RecordingEngine>(automaticUpdates);
        });
        SettingsView::Services services;
        services.setRecording = [this](bool on) { recordingCalls.push_back(on); };
        services.beep = [this] { ++beeps; };
        services.loadDisplays = [this] { return displays; };
        services.remoteAddresses = [this] { return addresses; };
        services.openLanguageSettings = [this] { ++languageOpens; };
        view = std::make_unique<SettingsView>(settings, *extended, *updater, services);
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
        auto [macEnd, phoneEnd] = MemoryConnection::makePair();
        macEnd->setRemoteEndpoint(Endpoint{"192.168.1.20", 50123});
        server->accept(macEnd);
        auto phone = PhoneApp::make(*phoneQueue, {.ackVideo = true, .keepVideo = false, .identity = std::nullopt});
        phone->start(phoneEnd);
        main.runUntilIdle();
        auto phones = settings.pairedPhones();
        phones.push_back(PairedPhone{phone->publicKey(), name, "iPhone16,1", Date{0}});
        settings.setPairedPhones(phones);
        phone->sendHello(DisplayHello{1179, 2556, 3, name, "iPhone16,1", "A1B2C3D4-E5F6-0000", std::nullopt, false});
        main.advance(5.0);
        return phone;
    }

    // A settings message with only the fields `set` gives.
    static RemoteSettings remote(const std::function<void(RemoteSettings&)>& set)
    {
        RemoteSettings settings;
        set(settings);
        return settings;
    }

    // The settings messages the phone received.
    static std::vector<RemoteSettings> settingsSent(const PhoneApp& phone)
    {
        std::vector<RemoteSettings> found;
        for (const auto& frame : phone.frames()) {
            if (frame.type == WireType::settings) found.push_back(*RemoteSettings::decode(frame.payload));
        }
        return found;
    }

    sim::SimPlatform sim;
    ManualQueue main;
    std::shared_ptr<SerialQueue> serverQueue{main.makeQueue(DisplayServer::kQueueLabel)};
    std::shared_ptr<SerialQueue> captureQueue{main.makeQueue(ScreenCapture::kQueueLabel)};
    std::unique_ptr<SerialQueue> phoneQueue{main.makeQueue("phone")};
    std::shared_ptr<DisplayServer> server;
    Settings settings{sim.platform()};
    std::shared_ptr<ExtendedDisplay> extended;
    std::unique_ptr<Updater> updater;
    std::unique_ptr<SettingsView> view;

    std::vector<DisplayInfo> displays{{1, "MAIN-UUID", Rect{0, 0, 1440, 900}, true, DisplayForm::laptop}};
    std::vector<std::string> addresses;
    bool updaterAvailable = false;
    bool automaticUpdates = true;
    std::vector<bool> recordingCalls;
    int beeps = 0;
    int languageOpens = 0;
};

}  // namespace quarn::testing
