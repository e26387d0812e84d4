#include "settings_ui/SettingsView.hpp"

#include "app/SettingsWindow.hpp"

#include "SettingsViewFixture.hpp"
#include "settings_ui/CaptionText.hpp"
#include "settings_ui/CursorSection.hpp"
#include "settings_ui/DevicesSection.hpp"
#include "settings_ui/GeneralCard.hpp"
#include "settings_ui/ModeCard.hpp"
#include "settings_ui/PhoneSection.hpp"
#include "settings_ui/PopUpMenu.hpp"
#include "settings_ui/RemoteAddressCard.hpp"
#include "settings_ui/SegmentedTabs.hpp"
#include "settings_ui/SettingsHeader.hpp"
#include "settings_ui/SliderRow.hpp"
#include "settings_ui/SmallSwitch.hpp"
#include "settings_ui/SwitchRow.hpp"
#include "settings_ui/SwitchingSection.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpontaneKeyEvent>
#include <QTest>
#include <QWheelEvent>

namespace quarn {
namespace {

using Status = ExtendedDisplay::Status;

class SettingsViewTest : public testing::SettingsViewFixture {};

TEST_F(SettingsViewTest, ElementsAppearInOrderOnlyWhileTheyHaveSomethingToShow)
{
    SettingsView& v = makeView();
    EXPECT_EQ(v.presentElements(), (std::vector<QWidget*>{&v.header(), &v.modeCard(), &v.switchingSection(),
                                                          &v.cursorSection(), &v.generalCard()}));

    addresses = {"100.64.1.2", "10.8.0.5"};
    auto phone = connectPhone();
    phone->sendSettings(patch([](RemoteSettings& s) { s.trackpadSpeed = 1.5; }));
    pump();
    v.refresh();
    EXPECT_EQ(
        v.presentElements(),
        (std::vector<QWidget*>{&v.header(), &v.modeCard(), &v.phoneSection(), &v.switchingSection(), &v.cursorSection(),
                               &v.remoteAddressCard(), &v.devicesSection(), &v.generalCard()}));
    EXPECT_EQ(v.remoteAddressCard().address().text(), "100.64.1.2");

    // The phone leaves: its own settings go; it stays paired.
    phone->close();
    pump();
    addresses.clear();
    v.refresh();
    EXPECT_EQ(v.presentElements(), (std::vector<QWidget*>{&v.header(), &v.modeCard(), &v.switchingSection(),
                                                          &v.cursorSection(), &v.devicesSection(), &v.generalCard()}));
}

TEST_F(SettingsViewTest, HeaderShowsTheVersionOrADash)
{
    QCoreApplication::setApplicationVersion("");
    makeView();
    EXPECT_EQ(view->header().name().text(), "KALVENO Quarn");
    EXPECT_EQ(view->header().version().text(), QString::fromUtf8("Version \u2014"));
    // As the program sets it.
    QCoreApplication::setApplicationVersion(QUARN_VERSION);
    view->refresh();
    EXPECT_EQ(view->header().version().text(), QString("Version ") + QUARN_VERSION);
    EXPECT_FALSE(QString(QUARN_VERSION).isEmpty());
    QCoreApplication::setApplicationVersion("");
}

TEST_F(SettingsViewTest, ModeFollowsTheCoordinatorAndSwitchesIt)
{
    ModeCard& card = makeView().modeCard();
    EXPECT_EQ(card.mode().current(), 0);
    EXPECT_TRUE(card.note().isHidden());

    card.mode().choose(1);
    pump();
    EXPECT_EQ(display->status(), Status::waiting);
    EXPECT_EQ(card.mode().current(), 1);
    EXPECT_FALSE(card.note().isHidden());
    EXPECT_EQ(card.note().text().toStdString(), L10n::text("settings.extended.waiting"));

    // A change made elsewhere (the status menu) shows at once.
    display->usePhoneControl();
    pump();
    EXPECT_EQ(card.mode().current(), 0);
    EXPECT_TRUE(card.note().isHidden());
}

TEST_F(SettingsViewTest, ModeTextsFollowThePhoneKind)
{
    ModeCard& card = makeView().modeCard();
    display->useExtended(false);
    struct Case {
        const char* model;
        const char* control;
        const char* note;
    } cases[] = {
        {"iPhone19,4", "settings.mode.control", "settings.extended.waiting"},
        {"Galaxy Z FOLD6", "settings.mode.control.phone", "settings.extended.waiting.phone"},
    };
    for (const Case& c : cases) {
        settings.setPhoneModel(c.model);
        pump();
        view->refresh();
        EXPECT_EQ(card.mode().options().front().toStdString(), L10n::text(c.control));
        EXPECT_EQ(card.note().text().toStdString(), L10n::text(c.note));
    }
}

TEST_F(SettingsViewTest, ExtendedSettingsBindBothWays)
{
    ModeCard& card = makeView().modeCard();
    EXPECT_EQ(card.quality().currentTitle().toStdString(), L10n::text("settings.quality.auto"));

    card.quality().choose(2);
    card.size().choose(0);
    card.notebookFit().control().click();
    EXPECT_EQ(settings.videoQuality(), VideoQuality::high);
    EXPECT_EQ(settings.displaySize(), DisplaySize::small);
    EXPECT_TRUE(settings.notebookFit());

    settings.setVideoQuality(VideoQuality::standard);
    settings.setDisplaySize(DisplaySize::large);
    settings.setNotebookFit(false);
    pump();
    EXPECT_EQ(card.quality().currentTitle().toStdString(), L10n::text("settings.quality.standard"));
    EXPECT_EQ(card.size().currentTitle().toStdString(), L10n::text("settings.display_size.large"));
    EXPECT_FALSE(card.notebookFit().isOn());
}

TEST_F(SettingsViewTest, ShowingTheModelsWritesNothing)
{
    int writes = 0;
    settings.addObserver([&](Settings::Property) { ++writes; });
    makeView();
    settings.setDuoSpan(9000);  // outside the slider's range
    settings.setMouseSpeed(0);
    writes = 0;
    pump();
    view->refresh();
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(settings.duoSpan(), 9000);
    EXPECT_EQ(settings.mouseSpeed(), 0);
}

TEST_F(SettingsViewTest, PopUpMenuWithoutAMatchShowsNoTitle)
{
    PopUpMenu menu;
    menu.setOptions({"a", "b"});
    menu.setCurrent(-1);
    EXPECT_EQ(menu.currentTitle(), "");
    int chosen = -1;
    menu.onChoose = [&](int index) {
        chosen = index;
        menu.setCurrent(index);
    };
    menu.choose(1);
    EXPECT_EQ(chosen, 1);
    EXPECT_EQ(menu.currentTitle(), "b");
}

TEST_F(SettingsViewTest, GeneralCardShowsUpdatesOnlyWhenAvailable)
{
    for (bool available : {false, true}) {
        updaterAvailable = available;
        GeneralCard& card = makeView().generalCard();
        EXPECT_EQ(card.automaticUpdates().isHidden(), !available);
        if (available) {
            EXPECT_TRUE(card.automaticUpdates().isOn());
            card.automaticUpdates().control().click();
            EXPECT_FALSE(updater->automaticallyChecks());
            EXPECT_FALSE(automaticUpdates);  // the engine's own switch
            updater->setAutomaticallyChecks(true);
            pump();
            EXPECT_TRUE(card.automaticUpdates().isOn());
        }
    }
}

TEST_F(SettingsViewTest, GeneralCardBindsLaunchAtLoginAndOpensLanguageSettings)
{
    GeneralCard& card = makeView().generalCard();
    card.launchAtLogin().control().click();
    EXPECT_TRUE(settings.launchAtLogin());
    EXPECT_TRUE(sim.loginItems->enabled);
    settings.setLaunchAtLogin(false);
    pump();
    EXPECT_FALSE(card.launchAtLogin().isOn());
    EXPECT_FALSE(card.languageButton().isHidden());
    EXPECT_TRUE(card.languageNote().isHidden());
    card.languageButton().click();
    EXPECT_EQ(languageOpens, 1);
}

// A desktop without language settings gets no button that opens nothing: the card names the
// language and where it is set.
TEST_F(SettingsViewTest, WithoutLanguageSettingsTheCardSaysWhereTheLanguageIsSet)
{
    hasLanguageSettings = false;
    ::setenv("LC_ALL", "ja_JP.UTF-8", 1);
    GeneralCard& card = makeView().generalCard();
    EXPECT_TRUE(card.languageButton().isHidden());
    EXPECT_FALSE(card.languageName().isHidden());
    EXPECT_EQ(card.languageName().text().toStdString(), "日本語");
    EXPECT_FALSE(card.languageNote().isHidden());
    EXPECT_TRUE(card.languageNote().text().contains("LANG"));
    EXPECT_TRUE(card.languageNote().text().contains("ja_JP.UTF-8"));
    ::unsetenv("LC_ALL");
}

// Scrolling the page past a slider must not change its setting (nor send the phone's own to
// the phone); a slider takes the wheel only once it has the keyboard focus.
TEST_F(SettingsViewTest, WheelOverAnUnfocusedSliderScrollsThePage)
{
    auto phone = connectPhone();
    phone->sendSettings(patch([](RemoteSettings& s) { s.trackpadSpeed = 1.0; }));
    pump();
    QScrollArea page;
    page.setWidgetResizable(true);
    page.setWidget(&makeView());
    page.resize(520, 300);
    page.show();
    pump();
    const RemoteSettings phoneBefore = *display->phoneSettings();
    int writes = 0;
    settings.addObserver([&](Settings::Property) { ++writes; });
    // One notch down, as the mouse sends it: a wheel event that nobody takes goes on to the
    // widget's parents.
    auto wheelOver = [](QWidget& widget) {
        QPointF middle = QRectF(widget.rect()).center();
        QWheelEvent wheel(middle, widget.mapToGlobal(middle), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        // Delivered as the window system delivers it (sending would make it a synthetic one,
        // which Qt never passes on).
        QSpontaneKeyEvent::setSpontaneous(&wheel);
        QApplication::instance()->notify(&widget, &wheel);
    };

    const QList<QSlider*> sliders = view->findChildren<QSlider*>();
    ASSERT_EQ(sliders.size(), 4);  // trackpad, return distance, cursor and scroll speed
    for (QSlider* slider : sliders) {
        const int value = slider->value();
        page.ensureWidgetVisible(slider);
        const int scrolled = page.verticalScrollBar()->value();
        wheelOver(*slider);
        EXPECT_EQ(slider->value(), value);
        EXPECT_GT(page.verticalScrollBar()->value(), scrolled);
    }
    pump();
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(*display->phoneSettings(), phoneBefore);

    // Focused (clicked or reached with Tab), it takes the wheel.
    QSlider& mouseSpeed = view->cursorSection().mouseSpeed().slider();
    page.ensureWidgetVisible(&mouseSpeed);
    page.activateWindow();
    mouseSpeed.setFocus();
    ASSERT_TRUE(mouseSpeed.hasFocus());
    const int scrolled = page.verticalScrollBar()->value();
    wheelOver(mouseSpeed);
    EXPECT_NE(settings.mouseSpeed(), 1.0);
    EXPECT_EQ(page.verticalScrollBar()->value(), scrolled);
    page.takeWidget();
}

// Tab moves the keyboard focus through the window: wherever it lands, the control looks
// different from how it looks without it, so Space is never pressed blind.
TEST_F(SettingsViewTest, EveryFocusableControlShowsThatItHasTheFocus)
{
    addresses = {"100.64.1.2"};
    auto phone = connectPhone();
    phone->sendSettings(patch([](RemoteSettings& s) { s.trackpadSpeed = 1.0; }));
    pump();
    SettingsView& v = makeView();
    v.refresh();
    v.show();
    v.activateWindow();
    // As a Tab press leaves it: the styles draw the focus of their own controls only then.
    v.setAttribute(Qt::WA_KeyboardFocusChange);
    pump();

    int checked = 0;
    for (QWidget* control : v.findChildren<QWidget*>()) {
        if (!control->isVisibleTo(&v) || !control->isEnabled() || !(control->focusPolicy() & Qt::TabFocus)) continue;
        if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
        const QImage unfocused = control->grab().toImage();
        control->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(control->hasFocus()) << control->metaObject()->className();
        EXPECT_NE(control->grab().toImage(), unfocused)
            << control->metaObject()->className() << " " << control->accessibleName().toStdString();
        ++checked;
    }
    // Switches, pop-up menus, tabs, sliders and buttons at least.
    EXPECT_GE(checked, 10);
}

// The window opens with the focus on the page's first control, and Tab goes down the page as it
// reads, row by row and left to right within a row, through every control once, the rows made
// after the page was included, and round to the top again.
TEST_F(SettingsViewTest, TabFollowsThePageFromTopToBottom)
{
    SettingsView& v = makeView();
    addresses = {"100.64.1.2"};
    auto phone = connectPhone();
    phone->sendSettings(patch([](RemoteSettings& s) { s.trackpadSpeed = 1.0; }));
    pump();
    v.refresh();
    // As the program shows it.
    SettingsWindow window;
    window.viewFrame().setWidget(view.release());
    window.resize(520, 860);
    window.show();
    window.activateWindow();
    pump();

    std::vector<QWidget*> stops;
    for (QWidget* control : v.findChildren<QWidget*>()) {
        if (!control->isVisibleTo(&v) || !control->isEnabled() || !(control->focusPolicy() & Qt::TabFocus)) continue;
        // Of a set of exclusive choices Tab stops at the chosen one; the arrow keys move among them.
        auto* choice = qobject_cast<QAbstractButton*>(control);
        if (choice && choice->group() && choice->group()->exclusive() && !choice->isChecked()) continue;
        stops.push_back(control);
    }
    ASSERT_GE(stops.size(), 10u);
    auto placeOf = [&v](QWidget* control) {
        QPoint topLeft = control->mapTo(&v, QPoint(0, 0));
        return std::pair{topLeft.y(), topLeft.x()};
    };
    std::ranges::sort(stops, {}, placeOf);
    // Its place on the page and its kind, to read a failure by.
    auto nameOf = [&stops](QWidget* control) -> std::string {
        auto place = std::ranges::find(stops, control);
        if (place == stops.end()) return "elsewhere";
        return std::to_string(place - stops.begin()) + " " + typeid(*control).name();
    };
    QWidget* first = stops.front();
    EXPECT_EQ(nameOf(QApplication::focusWidget()), nameOf(first));
    std::vector<std::string> expected, visited;
    for (QWidget* control : stops) {
        expected.push_back(nameOf(control));
        visited.push_back(nameOf(QApplication::focusWidget()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    EXPECT_EQ(visited, expected);
    EXPECT_EQ(QApplication::focusWidget(), first);
}

TEST_F(SettingsViewTest, RemoteAddressIsCopiedAloneAndUnchanged)
{
    addresses = {"fd7a:115c:a1e0::1", "100.64.0.9"};
    RemoteAddressCard& card = makeView().remoteAddressCard();
    EXPECT_EQ(card.address().text(), "fd7a:115c:a1e0::1");
    EXPECT_TRUE(card.address().textInteractionFlags() & Qt::TextSelectableByMouse);
    QApplication::clipboard()->setText("something else");
    card.copyButton().click();
    card.copyButton().click();
    EXPECT_EQ(QApplication::clipboard()->text(), "fd7a:115c:a1e0::1");
}

}  // namespace
}  // namespace quarn
