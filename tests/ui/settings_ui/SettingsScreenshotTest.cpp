#include "settings_ui/SettingsView.hpp"

#include "SettingsViewFixture.hpp"
#include "app/AppIcon.hpp"
#include "app/MenuBarIcon.hpp"
#include "app/SettingsWindow.hpp"
#include "settings_ui/Card.hpp"
#include "ui/ReviewScreenshot.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QScrollBar>
#include <QSlider>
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

// Panels as desktops paint them, dark and light, for the tray icon.
const QColor kDarkPanel(0x23, 0x23, 0x26);
const QColor kLightPanel(0xf0, 0xf0, 0xf0);

// A strip of panel with the tray icon in each of its looks (the computer, the phone, dimmed),
// drawn in the ink the icon picks for that panel, at the size a tray shows it.
QImage panelWithIcons(const QColor& panel, int width)
{
    constexpr int kHeight = 28, kIcon = 22, kGap = 12;
    QImage strip(width, kHeight, QImage::Format_ARGB32);
    strip.fill(panel);
    QPainter painter(&strip);
    const QColor ink = MenuBarIcon::inkFor(panel);
    int x = width - kGap;
    for (auto [progress, dimmed] : {std::pair{0.0, false}, std::pair{1.0, false}, std::pair{0.0, true}}) {
        x -= kIcon;
        MenuBarIcon::icon(progress, ink, panel, dimmed).paint(&painter, QRect(x, (kHeight - kIcon) / 2, kIcon, kIcon));
        x -= kGap;
    }
    return strip;
}

class SettingsScreenshotTest : public testing::SettingsViewFixture,
                               public ::testing::WithParamInterface<std::tuple<const char*, bool>> {
protected:
    ~SettingsScreenshotTest() override
    {
        ::unsetenv("LC_ALL");
        QApplication::setPalette(QApplication::style()->standardPalette());
        QCoreApplication::setApplicationVersion("");
        QApplication::setWindowIcon(QIcon());
    }

    // The whole view in the parameter's language and appearance, with a phone, its settings,
    // a remote address and a second display.
    SettingsView& populatedView()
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
        phone->sendSettings(patch([](RemoteSettings& s) {
            s.keyboardLayout = "us";
            s.trackpadSpeed = 1.2;
        }));
        pump();
        return makeView();
    }

    QString name(const char* what) const
    {
        auto [language, dark] = GetParam();
        return QString("settings-%1-%2%3.png").arg(language, dark ? "dark" : "light", what);
    }
};

// Every one-line text must fit the room it is given.
void expectTextsFit(QWidget& content)
{
    for (QLabel* label : content.findChildren<QLabel*>()) {
        if (!label->isVisibleTo(&content) || label->wordWrap() || label->text().isEmpty()) continue;
        EXPECT_GE(label->width(), label->minimumSizeHint().width()) << label->text().toStdString();
    }
    for (QAbstractButton* button : content.findChildren<QAbstractButton*>()) {
        if (!button->isVisibleTo(&content) || button->text().isEmpty()) continue;
        EXPECT_GE(button->width(), button->sizeHint().width()) << button->text().toStdString();
    }
}

// The whole window in each language and appearance, with the tray icon on a dark and a light
// panel below it, written into the build folder for review.
TEST_P(SettingsScreenshotTest, WholeWindowReadsWell)
{
    SettingsView& v = populatedView();
    v.show();
    pump();
    QWidget& content = v;
    content.resize(540, content.sizeHint().height());
    QCoreApplication::processEvents();
    expectTextsFit(content);
    // With room to spare a slider with its end texts is 260 wide.
    for (QSlider* slider : content.findChildren<QSlider*>()) EXPECT_EQ(slider->parentWidget()->width(), 260);

    QImage window = content.grab().toImage();
    QImage picture(window.width(), window.height() + 56, QImage::Format_ARGB32);
    QPainter painter(&picture);
    painter.drawImage(0, 0, window);
    painter.drawImage(0, window.height(), panelWithIcons(kDarkPanel, window.width()));
    painter.drawImage(0, window.height() + 28, panelWithIcons(kLightPanel, window.width()));
    painter.end();
    EXPECT_TRUE(saveForReview(picture, name("")));
}

// At the window's narrowest the view follows its width: no sideways scrolling, every control
// inside its card's margin of 16, no text cut.
TEST_P(SettingsScreenshotTest, NarrowestWindowCutsNothing)
{
    SettingsView& v = populatedView();
    SettingsWindow window;
    window.setMinimumSize(460, 320);
    window.viewFrame().setWidget(view.release());
    window.resize(460, 700);
    window.show();
    pump();
    QScrollArea& frame = window.viewFrame();
    EXPECT_LE(v.width(), frame.viewport()->width());
    EXPECT_LE(v.minimumSizeHint().width(), frame.viewport()->width());
    EXPECT_FALSE(frame.horizontalScrollBar()->isVisible());
    expectTextsFit(v);
    // Cards carry no meta-object of their own: they are told apart by their C++ type.
    for (QWidget* widget : v.findChildren<QWidget*>()) {
        auto* card = dynamic_cast<Card*>(widget);
        if (!card || !card->isVisibleTo(&v)) continue;
        for (QWidget* child : card->findChildren<QWidget*>()) {
            if (!child->isVisibleTo(card)) continue;
            if (!qobject_cast<QLabel*>(child) && !qobject_cast<QAbstractButton*>(child) &&
                !qobject_cast<QSlider*>(child)) {
                continue;
            }
            QRect inCard(child->mapTo(card, child->contentsRect().topLeft()), child->contentsRect().size());
            EXPECT_LE(inCard.right() + 1, card->width() - 16)
                << child->metaObject()->className() << " " << child->property("text").toString().toStdString();
        }
    }
    EXPECT_TRUE(saveForReview(window.grab().toImage(), name("-narrow")));
    // The window owns the view now.
    window.viewFrame().takeWidget();
    view.reset(&v);
}

INSTANTIATE_TEST_SUITE_P(LanguagesAndAppearances, SettingsScreenshotTest,
                         ::testing::Combine(::testing::Values("en", "ja"), ::testing::Bool()));

}  // namespace
}  // namespace quarn
