/*
 * Builds the settings page as one column of cards and keeps it in step with the settings, the
 * extended display and the updater. A change in any of them reaches scheduleRefresh(), which
 * gathers the changes of one event loop turn into a single refresh(); showModels() then has each
 * card read its model again. The same pass decides which optional sections are present and
 * rebuilds the Tab order. Showing the page picks the first focus, and hiding it stops a running
 * recorder.
 */
#include "settings_ui/SettingsView.hpp"

#include "display/ExtendedDisplay.hpp"
#include "model/Settings.hpp"
#include "settings_ui/CursorSection.hpp"
#include "settings_ui/DevicesSection.hpp"
#include "settings_ui/Fade.hpp"
#include "settings_ui/HotkeyRecorder.hpp"
#include "settings_ui/ModeCard.hpp"
#include "settings_ui/PhoneSection.hpp"
#include "settings_ui/RemoteAddressCard.hpp"
#include "settings_ui/SettingsHeader.hpp"
#include "settings_ui/SwitchingSection.hpp"
#include "transport/RemoteAddress.hpp"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace quarn {

namespace {

constexpr int kInset = 20;
constexpr int kSpacing = 20;

// The focusable widgets under `layout`, in the order it lays them out: depth first, each widget
// before the widgets it holds.
void collectTabStops(const QLayout& layout, std::vector<QWidget*>& stops)
{
    for (int i = 0; i < layout.count(); ++i) {
        QLayoutItem* item = layout.itemAt(i);
        if (QWidget* widget = item->widget()) {
            // Counts any policy that includes Tab: StrongFocus, 11, shares bit 1 with TabFocus,
            // while ClickFocus, 2, does not. Hidden widgets are listed as well, so callers that
            // need visible ones must check.
            if (widget->focusPolicy() & Qt::TabFocus) stops.push_back(widget);
            // A widget may be a stop and also hold further stops, so its own layout is searched
            // either way.
            if (const QLayout* inner = widget->layout()) collectTabStops(*inner, stops);
        } else if (const QLayout* inner = item->layout()) {
            collectTabStops(*inner, stops);
        }
    }
}

SettingsView::Services withDefaults(SettingsView::Services services)
{
    // showModels() calls this without a check, and calling an empty std::function throws. The
    // other services are passed on as given.
    if (!services.remoteAddresses) services.remoteAddresses = [] { return RemoteAddress::all(); };
    return services;
}

}  // namespace

// `services` is moved from here, so the later initialisers read services_. Members are initialised
// in the order the class declares them: services_ must come before recorder_ and the cards that
// use it, and recorder_ before switching_.
SettingsView::SettingsView(Settings& settings, ExtendedDisplay& extended, AutomaticUpdates& updater, Services services,
                           QWidget* parent)
    : QWidget(parent),
      settings_(settings),
      extended_(extended),
      updater_(updater),
      services_(withDefaults(std::move(services))),
      recorder_(new HotkeyRecorder(settings, services_.setRecording, services_.beep)),
      header_(new SettingsHeader),
      mode_(new ModeCard(settings, extended)),
      phone_(new PhoneSection(extended)),
      switching_(new SwitchingSection(settings, *recorder_, services_.loadDisplays)),
      cursor_(new CursorSection(settings)),
      remote_(new RemoteAddressCard),
      devices_(new DevicesSection(settings, extended)),
      general_(new GeneralCard(settings, updater, services_.openLanguageSettings))
{
    // The recorder is in no layout that would adopt it, so it is given its parent by hand and is
    // destroyed with the view.
    recorder_->setParent(this);
    // The text-background colour behind everything.
    setBackgroundRole(QPalette::Base);
    // Without this a child widget does not paint its background role.
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kInset, kInset, kInset, kInset);
    column->setSpacing(kSpacing);
    for (QWidget* element :
         std::initializer_list<QWidget*>{header_, mode_, phone_, switching_, cursor_, remote_, devices_, general_}) {
        column->addWidget(element);
    }
    column->addStretch(1);
    // The optional sections start hidden; the refresh at the end of the constructor brings in
    // those that have something to show.
    phone_->hide();
    remote_->hide();
    devices_->hide();

    // Both models tell their observers before a value changes: show it once it has.
    settingsObserver_ = settings_.addObserver([this](Settings::Property) { scheduleRefresh(); });
    extendedObserver_ = extended_.addObserver([this](ExtendedDisplay::Property) { scheduleRefresh(); });
    updaterObserver_ = updater_.addObserver([this] { scheduleRefresh(); });
    // Called directly rather than scheduled, so the page is filled in before the constructor
    // returns.
    refresh();
}

SettingsView::~SettingsView()
{
    // The children are still alive here, as QWidget deletes them only after this body. The
    // observers capture `this` and have to be removed before the view is gone.
    recorder_->stopRecording();
    settings_.removeObserver(settingsObserver_);
    extended_.removeObserver(extendedObserver_);
    updater_.removeObserver(updaterObserver_);
}

void SettingsView::scheduleRefresh()
{
    // Stands before the early return so that a later change can still bring the animation when the
    // first had none. The first animation found is kept: of changes with none, A and B, the
    // refresh runs with A.
    if (const Animation* animation = Animation::current(); animation && !pendingAnimation_)
        pendingAnimation_ = *animation;
    if (refreshPending_) return;
    refreshPending_ = true;
    // A zero timer fires once control is back in the event loop, when the announced value has been
    // stored. With `this` as its context it is dropped if the view is destroyed first.
    QTimer::singleShot(0, this, [this] { refresh(); });
}

void SettingsView::refresh()
{
    // Cleared before the models are shown, so that a change announced meanwhile schedules another
    // refresh instead of being lost.
    refreshPending_ = false;
    // The exchange empties the pending animation as it takes it, so the next refresh does not run
    // with it again.
    if (auto animation = std::exchange(pendingAnimation_, std::nullopt)) {
        Animation::run(*animation, [this] { showModels(); });
    } else {
        showModels();
    }
}

void SettingsView::showModels()
{
    header_->refresh();
    mode_->refresh();
    bool hasPhoneSettings = extended_.phoneSettings().has_value();
    // Filled in before it appears. When the settings go away it is not refreshed, and keeps its
    // last values while it leaves.
    if (hasPhoneSettings) phone_->refresh();
    Fade::setPresent(*phone_, hasPhoneSettings);
    switching_->refresh();
    cursor_->refresh();
    auto addresses = services_.remoteAddresses();
    // Only the first address is shown, whatever the length of the list; an empty list hides the
    // card.
    if (!addresses.empty()) remote_->refresh(QString::fromStdString(addresses.front()));
    remote_->setVisible(!addresses.empty());
    bool hasPhones = !settings_.pairedPhones().empty();
    if (hasPhones) devices_->refresh();
    Fade::setPresent(*devices_, hasPhones);
    general_->refresh();
    // Comes last because a refresh can make new focusable widgets, as SegmentedTabs::setOptions()
    // does, and these have to be in the chain.
    orderTabStops();
}

void SettingsView::orderTabStops()
{
    // Qt's own order is the order the widgets were made, which is not the page's.
    std::vector<QWidget*> stops;
    collectTabStops(*layout(), stops);
    // Links neighbours in turn: stops A, B, C give A to B, then B to C. Starting at 1 also covers
    // an empty list and a single stop.
    for (std::size_t i = 1; i < stops.size(); ++i) QWidget::setTabOrder(stops[i - 1], stops[i]);
}

std::vector<QWidget*> SettingsView::presentElements() const
{
    std::vector<QWidget*> present;
    for (QWidget* element :
         std::initializer_list<QWidget*>{header_, mode_, phone_, switching_, cursor_, remote_, devices_, general_}) {
        // isHidden() looks at the element alone and not at its parents, so closing the window does
        // not empty the list.
        if (!element->isHidden()) present.push_back(element);
    }
    return present;
}

void SettingsView::showEvent(QShowEvent* event)
{
    // The window would give the focus to the first control of its own chain, which starts
    // wherever the controls made first happen to be: the page starts at its top instead.
    if (!window()->focusWidget()) {
        std::vector<QWidget*> stops;
        collectTabStops(*layout(), stops);
        auto first = std::ranges::find_if(stops, [](QWidget* stop) {
            // Of a set of exclusive choices, the chosen one is the stop.
            const auto* choice = qobject_cast<QAbstractButton*>(stop);
            // With two segments and the second chosen, the first is passed over. Buttons outside
            // an exclusive group count even when unchecked.
            bool unchosen = choice && choice->group() && choice->group()->exclusive() && !choice->isChecked();
            // Leaves out stops inside hidden sections, which collectTabStops() lists too.
            return stop->isVisibleTo(stop->window()) && stop->isEnabled() && !unchosen;
        });
        if (first != stops.end()) (*first)->setFocus(Qt::OtherFocusReason);
    }
    QWidget::showEvent(event);
}

void SettingsView::hideEvent(QHideEvent* event)
{
    // Closing the window ends a running recorder, so that the shortcut works again.
    recorder_->stopRecording();
    QWidget::hideEvent(event);
}

}  // namespace quarn
