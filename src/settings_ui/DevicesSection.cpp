#include "settings_ui/DevicesSection.hpp"

#include "base/L10n.hpp"
#include "display/ExtendedDisplay.hpp"
#include "display/ShownPhoneName.hpp"
#include "model/Settings.hpp"
#include "settings_ui/Animation.hpp"
#include "settings_ui/CaptionText.hpp"
#include "settings_ui/Card.hpp"
#include "settings_ui/Divider.hpp"
#include "settings_ui/Fade.hpp"
#include "settings_ui/FadeGhost.hpp"
#include "settings_ui/LocalText.hpp"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

namespace quarn {

using namespace LocalText;

namespace {

constexpr int kRowSideInset = 16;
constexpr int kRowVerticalInset = 8;
constexpr int kRowSpacing = 12;
constexpr int kMinimumGap = 16;
constexpr double kRevokeSeconds = 0.25;

}  // namespace

DevicesSection::DevicesSection(Settings& settings, ExtendedDisplay& extended, QWidget* parent)
    : Section(parent), settings_(settings), extended_(extended), list_(new QWidget), help_(CaptionText::note())
{
    auto* column = new QVBoxLayout(list_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    card().add(list_);
    card().add(help_);
}

QLocale DevicesSection::textLocale()
{
    // The user's locale when it speaks the language of the texts (so that British English keeps
    // its day-month order), else that language's main locale.
    const std::string name = L10n::userLocaleName();
    QLocale user(QString::fromStdString(name.substr(0, name.find_first_of(".@"))));
    bool japanese = L10n::userLanguage() == L10n::Language::japanese;
    QLocale::Language language = japanese ? QLocale::Japanese : QLocale::English;
    if (user.language() == language) return user;
    return japanese ? QLocale(QLocale::Japanese, QLocale::Japan) : QLocale(QLocale::English, QLocale::UnitedStates);
}

QString DevicesSection::longDate(const Date& date)
{
    auto seconds = static_cast<qint64>(date.secondsSinceReferenceDate + Date::kReferenceUnixSeconds);
    QDate day = QDateTime::fromSecsSinceEpoch(seconds).date();
    QLocale locale = textLocale();
    // The locale's long date without the weekday ("dddd, MMMM d, yyyy", "yyyy年M月d日dddd").
    static const QRegularExpression weekday(QStringLiteral("^dddd[,،\\s]*|[,،\\s]*dddd"));
    QString pattern = locale.dateFormat(QLocale::LongFormat).remove(weekday).trimmed();
    return locale.toString(day, pattern);
}

void DevicesSection::refresh()
{
    setTitle(text("settings.section.devices"));
    help_->setText(text("settings.devices.help"));
    if (settings_.pairedPhones() != shown_ || rows_.empty()) showRows();
    for (size_t i = 0; i < rows_.size(); ++i) {
        rows_[i].name->setText(QString::fromStdString(shownPhoneName(shown_[i].name, shown_[i].model)));
        rows_[i].lastUsed->setText(format("settings.devices.last %@", longDate(shown_[i].lastUsed)));
        rows_[i].revoke->setText(text("settings.devices.revoke"));
    }
}

DevicesSection::RowWidgets DevicesSection::makeRow(const Bytes& key)
{
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(kRowSideInset, kRowVerticalInset, kRowSideInset, kRowVerticalInset);
    line->setSpacing(kRowSpacing);
    auto* labels = new QVBoxLayout;
    labels->setSpacing(2);
    auto* name = new QLabel;
    name->setTextFormat(Qt::PlainText);
    auto* lastUsed = new CaptionText(CaptionText::Wrap::no);
    labels->addWidget(name);
    labels->addWidget(lastUsed);
    line->addLayout(labels);
    line->addSpacing(kMinimumGap - kRowSpacing);
    line->addStretch(1);
    auto* revoke = new QPushButton;
    line->addWidget(revoke, 0, Qt::AlignVCenter);
    QObject::connect(revoke, &QPushButton::clicked, this, [this, key] { confirm(key); });
    return {row, name, lastUsed, revoke};
}

void DevicesSection::showRows()
{
    auto* column = static_cast<QVBoxLayout*>(list_->layout());
    // Pictures of rows that an earlier change removed end now: the rows are laid out afresh.
    for (FadeGhost* ghost : list_->findChildren<FadeGhost*>(Qt::FindDirectChildrenOnly)) delete ghost;
    const std::vector<PairedPhone>& next = settings_.pairedPhones();
    auto staying = [&next](const PairedPhone& phone) {
        return std::any_of(next.begin(), next.end(), [&](const PairedPhone& p) { return p.key == phone.key; });
    };
    // Each removed row leaves a fading picture below the nearest staying row above it.
    std::vector<std::pair<std::optional<Bytes>, FadeGhost*>> leaving;
    std::optional<Bytes> stayingAbove;
    for (size_t i = 0; i < shown_.size(); ++i) {
        if (staying(shown_[i])) {
            stayingAbove = shown_[i].key;
        } else if (FadeGhost* ghost = Fade::leaveGhost(*rows_[i].row, *column, column->indexOf(rows_[i].row))) {
            leaving.emplace_back(stayingAbove, ghost);
        }
    }

    // Rows of phones still listed stay (taken out of the layout and put back in the new order);
    // only those of phones that went are deleted.
    std::map<Bytes, RowWidgets> kept;
    for (size_t i = 0; i < shown_.size(); ++i) {
        column->removeWidget(rows_[i].row);
        if (staying(shown_[i])) {
            kept.emplace(shown_[i].key, rows_[i]);
        } else {
            delete rows_[i].row;
        }
    }
    for (QWidget* divider : dividers_) delete divider;
    rows_.clear();
    dividers_.clear();
    shown_ = next;
    for (size_t i = 0; i < shown_.size(); ++i) {
        if (i > 0) {
            dividers_.push_back(new Divider);
            column->addWidget(dividers_.back());
        }
        auto found = kept.find(shown_[i].key);
        RowWidgets row = found != kept.end() ? found->second : makeRow(shown_[i].key);
        column->addWidget(row.row);
        rows_.push_back(row);
    }
    for (auto it = leaving.rbegin(); it != leaving.rend(); ++it) {
        column->removeWidget(it->second);
        int index = 0;
        for (size_t i = 0; it->first && i < shown_.size(); ++i) {
            if (shown_[i].key == *it->first) index = column->indexOf(rows_[i].row) + 1;
        }
        column->insertWidget(index, it->second);
    }
}

void DevicesSection::confirm(const Bytes& key)
{
    if (alert_) return;
    auto phone = std::find_if(shown_.begin(), shown_.end(), [&](const PairedPhone& p) { return p.key == key; });
    if (phone == shown_.end()) return;
    const PairedPhone& chosen = *phone;
    revoking_ = chosen;
    alert_ = new QMessageBox(window());
    // Titled like every alert of the application; the question is the alert's own text.
    alert_->setWindowTitle(text("KALVENO Quarn"));
    alert_->setIcon(QMessageBox::Warning);
    alert_->setTextFormat(Qt::PlainText);
    alert_->setText(
        format("devices.revoke.title %@", QString::fromStdString(shownPhoneName(chosen.name, chosen.model))));
    alert_->setInformativeText(text("devices.revoke.body"));
    QPushButton* remove = alert_->addButton(text("devices.revoke.confirm"), QMessageBox::DestructiveRole);
    QPushButton* cancel = alert_->addButton(text("common.cancel"), QMessageBox::RejectRole);
    alert_->setDefaultButton(cancel);
    alert_->setEscapeButton(cancel);
    // Every way the alert closes (either button, Escape, the window closing) ends the wait; only
    // the destructive button removes the phone.
    QObject::connect(alert_, &QMessageBox::finished, this, [this, remove] {
        if (alert_->clickedButton() == remove && revoking_) {
            // The row, and with the last phone the whole section, fade out.
            Animation::run(Animation::easeOut(kRevokeSeconds), [this] { extended_.revoke(*revoking_); });
        }
        revoking_.reset();
        alert_->deleteLater();
        alert_ = nullptr;
    });
    alert_->setWindowModality(Qt::WindowModal);
    alert_->open();
}

}  // namespace quarn
