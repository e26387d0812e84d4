/*
 * Builds the switching card once and lets refresh() fill it from the settings and the recorder.
 * The controls' handlers write to the settings or drive the recorder and leave the display to
 * refresh(), so values travel one way round: control, model, refresh. The recorder's changes
 * trigger refresh() here; for changes to the settings the owner must call it. The arrangement view
 * is the one part that is made and deleted as edge switching goes on and off.
 */
#include "settings_ui/SwitchingSection.hpp"

#include "model/Settings.hpp"
#include "settings_ui/Animation.hpp"
#include "settings_ui/CaptionText.hpp"
#include "settings_ui/Card.hpp"
#include "settings_ui/Divider.hpp"
#include "settings_ui/Fade.hpp"
#include "settings_ui/HotkeyRecorder.hpp"
#include "settings_ui/LocalText.hpp"
#include "settings_ui/SliderRow.hpp"
#include "settings_ui/Style.hpp"
#include "settings_ui/SwitchRow.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quarn {

using namespace LocalText;

namespace {

constexpr int kBlockSideInset = 16;
constexpr int kBlockVerticalInset = 10;
constexpr int kBlockSpacing = 8;
// Turning edge switching on or off fades the arrangement and the return distance in or out.
constexpr double kEdgeSwitchSeconds = 0.25;
// The recorder's button changes the shortcut label with a cross-fade.
constexpr double kRecorderButtonSeconds = 0.2;

}  // namespace

SwitchingSection::SwitchingSection(Settings& settings, HotkeyRecorder& recorder,
                                   ArrangementView::DisplayLoader loadDisplays, QWidget* parent)
    : Section(parent),
      settings_(settings),
      recorder_(recorder),
      loadDisplays_(std::move(loadDisplays)),
      shortcut_(new QLabel),
      shortcutButton_(new QPushButton),
      edgeSwitch_(new SwitchRow),
      edgeBlock_(new QWidget),
      arrangementBlock_(new QWidget),
      arrangementNote_(new CaptionText(CaptionText::Wrap::yes)),
      returnDistance_(new SliderRow(kNearest, kFarthest)),
      returnDistanceHelp_(CaptionText::note())
{
    // The row takes its control on construction, so the label and the button are first put
    // together in one widget; that is why shortcutRow_ is set here and not in the initializer
    // list.
    auto* shortcutControl = new QWidget;
    auto* shortcutLine = new QHBoxLayout(shortcutControl);
    shortcutLine->setContentsMargins(0, 0, 0, 0);
    shortcutLine->addWidget(shortcut_);
    shortcutLine->addWidget(shortcutButton_);
    shortcutRow_ = new Row(shortcutControl);

    auto* arrangementColumn = new QVBoxLayout(arrangementBlock_);
    arrangementColumn->setContentsMargins(kBlockSideInset, kBlockVerticalInset, kBlockSideInset, kBlockVerticalInset);
    arrangementColumn->setSpacing(kBlockSpacing);
    arrangementColumn->addWidget(arrangementNote_);

    auto* edgeColumn = new QVBoxLayout(edgeBlock_);
    edgeColumn->setContentsMargins(0, 0, 0, 0);
    edgeColumn->setSpacing(0);
    // The dividers belong to the block, so they come and go with it and leave no stray line under
    // the switch.
    for (QWidget* child : std::initializer_list<QWidget*>{new Divider, arrangementBlock_, new Divider, returnDistance_,
                                                          returnDistanceHelp_}) {
        edgeColumn->addWidget(child);
    }

    card().add(shortcutRow_);
    card().add(new Divider);
    card().add(edgeSwitch_);
    card().add(edgeBlock_);
    // Starts hidden with no arrangement, the state showEdgeBlock() expects; the first refresh()
    // shows the block if the setting is on.
    edgeBlock_->hide();

    QObject::connect(shortcutButton_, &QPushButton::clicked, this, [this] {
        Animation::run(Animation::easeOut(kRecorderButtonSeconds), [this] {
            // The recorder's own state decides what a click means, so the button stays right when
            // recording ends by some other way than this button.
            if (recorder_.isRecording()) {
                recorder_.stopRecording();
            } else {
                recorder_.startRecording();
            }
        });
    });
    QObject::connect(&recorder_, &HotkeyRecorder::changed, this, [this] { refresh(); });
    // Only the setting is written; the block follows when refresh() reads it back.
    edgeSwitch_->onToggle = [this](bool on) {
        Animation::run(Animation::easeOut(kEdgeSwitchSeconds), [this, on] { settings_.setEdgeSwitch(on); });
    };
    // Distance and span mirror each other around 4300: the near end, 300, stores a span of 4000,
    // and the far end, 4000, stores 300.
    returnDistance_->onChange = [this](double distance) { settings_.setDuoSpan(kSpanPlusDistance - distance); };
}

// Can be called at any time and repeatedly: setOn() and setValue() do not call the handlers above,
// so showing a value never writes it back. Texts are looked up on each call.
void SwitchingSection::refresh()
{
    setTitle(text("settings.section.switching"));
    shortcutRow_->setTitle(text("settings.shortcut"));
    bool recording = recorder_.isRecording();
    QString shortcut =
        recording ? text("settings.shortcut.prompt") : QString::fromStdString(settings_.hotkey().display());
    QColor ink = recording ? Style::secondary(*this) : Style::primary(*this);
    QColor pill = recording ? QColor(Qt::transparent) : Style::quaternary(*this);
    // Both colours carry their strength in the alpha, which HexArgb keeps; the default colour name
    // would drop it and give full-strength ink and pill.
    QString look = QString("QLabel { color: %1; background: %2; border-radius: 6px; padding: 2px 8px; }")
                       .arg(ink.name(QColor::HexArgb), pill.name(QColor::HexArgb));
    // Refreshes also come for unrelated changes, so the label fades only when its text or look
    // really differs. The look is compared as well because a palette change alters the colours but
    // not the text.
    if (shortcut_->text() != shortcut || shortcut_->styleSheet() != look) {
        Fade::crossFade(*shortcut_, [&] {
            shortcut_->setText(shortcut);
            shortcut_->setStyleSheet(look);
        });
    }
    shortcutButton_->setText(recording ? text("common.cancel") : text("settings.shortcut.change"));

    edgeSwitch_->setTitle(text("settings.edge_switch"));
    edgeSwitch_->setOn(settings_.edgeSwitch());
    showEdgeBlock(settings_.edgeSwitch());
    arrangementNote_->setText(phoneText("settings.arrangement.help", settings_.phoneKind()));
    returnDistance_->setTitle(text("settings.return_distance"));
    returnDistance_->setEndTexts(text("settings.distance.near"), text("settings.distance.far"));
    // A span of 1300 shows as distance 3000. A span outside 300 to 4000 puts the slider at an end
    // and leaves the stored value alone until the user moves it.
    returnDistance_->setValue(kSpanPlusDistance - settings_.duoSpan());
    returnDistanceHelp_->setText(phoneText("settings.return_distance.help", settings_.phoneKind()));
}

// Runs on every refresh, so it must do no harm when nothing changed: a view that exists is kept
// while the switch stays on, and none is made while it stays off. The view is created before the
// block is shown and deleted after the block is told to go, so that the fade has it to show both
// times.
void SwitchingSection::showEdgeBlock(bool present)
{
    if (present && !arrangement_) {
        // Each time edge switching comes on the arrangement starts afresh.
        arrangement_ = new ArrangementView(settings_, kArrangementHeight, loadDisplays_);
        // Index 0 puts the view above the note, which has been in the column since construction.
        static_cast<QVBoxLayout*>(arrangementBlock_->layout())->insertWidget(0, arrangement_);
    }
    Fade::setPresent(*edgeBlock_, present);
    if (!present && arrangement_) {
        // What still fades is a picture: the view itself goes with the switch.
        delete arrangement_;
        // arrangement() returns this pointer, so it must be null while there is no view; null also
        // makes the next switch-on build a new one.
        arrangement_ = nullptr;
    }
}

}  // namespace quarn
