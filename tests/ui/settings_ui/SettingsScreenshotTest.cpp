#include "settings_ui/SettingsView.hpp"

#include "SettingsViewFixture.hpp"
#include "app/AppIcon.hpp"
#include "ui/ReviewScreenshot.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPalette>
#include <QStyle>

namespace quarn {
namespace {

QPalette darkPalette()
{
    QPalette p;
    const QColor window(0x1e, 0x1e, 0x1e), base(0x24, 0x24, 0x24), text(0xec, 0xec, 0xec), button(0x3a, 0x3a, 0x3c);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::Highlight, QColor(0x0a, 0x84, 0xff));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::ToolTipBase, button);
    p.setColor(QPalette::ToolTipText, text);
    return p;
}

// The whole window in each language and appearance, written into the build folder for review;
// every one-line text must fit the room it is given.
class SettingsScreenshotTest : public testing::SettingsViewFixture,
                               public ::testing::WithParamInterface<std::tuple<const char*, bool>> {
protected:
    ~SettingsScreenshotTest() override
    {
        ::unsetenv("LC_ALL");
        QApplication::setPalette(QApplication::style()->standardPalette());
    }
};

TEST_P(SettingsScreenshotTest, WholeWindowReadsWell)
{
    auto [language, dark] = GetParam();
    ::setenv("LC_ALL", std::string(language) == "ja" ? "ja_JP.UTF-8" : "en_US.UTF-8", 1);
    QApplication::setPalette(dark ? darkPalette() : QApplication::style()->standardPalette());
    QCoreApplication::setApplicationVersion("1.0.0");
    QApplication::setWindowIcon(AppIcon::icon());

    addresses = {"100.64.12.7"};
    displays.push_back({2, "EXTERNAL", Rect{1440, -180, 1920, 1080}, false, DisplayForm::external});
    settings.setEdgeDisplay("EXTERNAL");
    auto phone = connectPhone("Aki の iPhone");
    phone->sendSettings(patch([](RemoteSettings& s) { s.keyboardLayout = "us"; s.trackpadSpeed = 1.2; }));
    pump();
    SettingsView& v = makeView();
    v.show();
    pump();
    QWidget& content = v;
    content.resize(540, content.sizeHint().height());
    QCoreApplication::processEvents();

    for (QLabel* label : content.findChildren<QLabel*>()) {
        if (!label->isVisibleTo(&content) || label->wordWrap() || label->text().isEmpty()) continue;
        EXPECT_GE(label->width(), label->minimumSizeHint().width()) << label->text().toStdString();
    }
    for (QAbstractButton* button : content.findChildren<QAbstractButton*>()) {
        if (!button->isVisibleTo(&content) || button->text().isEmpty()) continue;
        EXPECT_GE(button->width(), button->sizeHint().width()) << button->text().toStdString();
    }

    EXPECT_TRUE(saveForReview(content.grab().toImage(), QString("settings-%1-%2.png").arg(language, dark ? "dark" : "light")));
    QCoreApplication::setApplicationVersion("");
    QApplication::setWindowIcon(QIcon());
}

INSTANTIATE_TEST_SUITE_P(LanguagesAndAppearances, SettingsScreenshotTest,
                         ::testing::Combine(::testing::Values("en", "ja"), ::testing::Bool()));

}  // namespace
}  // namespace quarn
