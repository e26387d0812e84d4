#include "settings_ui/DevicesSection.hpp"

#include "base/L10n.hpp"
#include "display/ExtendedDisplay.hpp"
#include "model/Settings.hpp"
#include "settings_ui/CaptionText.hpp"
#include "settings_ui/Card.hpp"
#include "settings_ui/Divider.hpp"
#include "settings_ui/LocalText.hpp"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace quarn {

using namespace LocalText;

namespace {

constexpr int kRowSideInset = 16;
constexpr int kRowVerticalInset = 8;
constexpr int kRowSpacing = 12;
constexpr int kMinimumGap = 16;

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

QString DevicesSection::longDate(const Date& date)
{
    auto seconds = static_cast<qint64>(date.secondsSinceReferenceDate + Date::kReferenceUnixSeconds);
    QDate day = QDateTime::fromSecsSinceEpoch(seconds).date();
    if (L10n::userLanguage() == L10n::Language::japanese) {
        return QLocale(QLocale::Japanese).toString(day, "yyyy年M月d日");
    }
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(day, "MMMM d, yyyy");
}

void DevicesSection::refresh()
{
    setTitle(text("settings.section.devices"));
    help_->setText(text("settings.devices.help"));
    if (settings_.pairedPhones() != shown_ || rows_.empty()) rebuildRows();
    for (size_t i = 0; i < rows_.size(); ++i) {
        rows_[i].lastUsed->setText(format("settings.devices.last %@", longDate(shown_[i].lastUsed)));
        rows_[i].revoke->setText(text("settings.devices.revoke"));
    }
}

void DevicesSection::rebuildRows()
{
    for (auto& row : rows_) delete row.row;
    for (QWidget* divider : dividers_) delete divider;
    rows_.clear();
    dividers_.clear();
    shown_ = settings_.pairedPhones();
    auto* column = static_cast<QVBoxLayout*>(list_->layout());
    for (size_t i = 0; i < shown_.size(); ++i) {
        const PairedPhone& phone = shown_[i];
        if (i > 0) {
            dividers_.push_back(new Divider);
            column->addWidget(dividers_.back());
        }
        auto* row = new QWidget;
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(kRowSideInset, kRowVerticalInset, kRowSideInset, kRowVerticalInset);
        line->setSpacing(kRowSpacing);
        auto* labels = new QVBoxLayout;
        labels->setSpacing(2);
        auto* name = new QLabel(QString::fromStdString(phone.name));
        name->setTextFormat(Qt::PlainText);
        auto* lastUsed = new CaptionText(CaptionText::Wrap::no);
        labels->addWidget(name);
        labels->addWidget(lastUsed);
        line->addLayout(labels);
        line->addSpacing(kMinimumGap - kRowSpacing);
        line->addStretch(1);
        auto* revoke = new QPushButton;
        line->addWidget(revoke, 0, Qt::AlignVCenter);
        QObject::connect(revoke, &QPushButton::clicked, this, [this, phone] { confirm(phone); });
        column->addWidget(row);
        rows_.push_back({row, lastUsed, revoke});
    }
}

void DevicesSection::confirm(const PairedPhone& phone)
{
    if (alert_) return;
    revoking_ = phone;
    alert_ = new QMessageBox(window());
    alert_->setIcon(QMessageBox::Warning);
    alert_->setTextFormat(Qt::PlainText);
    alert_->setText(format("devices.revoke.title %@", QString::fromStdString(phone.name)));
    alert_->setInformativeText(text("devices.revoke.body"));
    QPushButton* remove = alert_->addButton(text("devices.revoke.confirm"), QMessageBox::DestructiveRole);
    QPushButton* cancel = alert_->addButton(text("common.cancel"), QMessageBox::RejectRole);
    alert_->setDefaultButton(cancel);
    alert_->setEscapeButton(cancel);
    // Every way the alert closes (either button, Escape, the window closing) ends the wait; only
    // the destructive button removes the phone.
    QObject::connect(alert_, &QMessageBox::finished, this, [this, remove] {
        if (alert_->clickedButton() == remove && revoking_) extended_.revoke(*revoking_);
        revoking_.reset();
        alert_->deleteLater();
        alert_ = nullptr;
    });
    alert_->setWindowModality(Qt::WindowModal);
    alert_->open();
}

}  // namespace quarn
