/*
 * Lays out the application's icon beside its name and version, and fills them in from the
 * application object. The constructor only builds the empty labels; refresh() supplies the icon
 * and texts and can be called again whenever the language or icon changes.
 */
#include "settings_ui/SettingsHeader.hpp"

#include "settings_ui/CaptionText.hpp"
#include "settings_ui/LocalText.hpp"
#include "settings_ui/Style.hpp"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace quarn {

using namespace LocalText;

namespace {

constexpr int kIconSize = 56;
constexpr int kSpacing = 14;
constexpr int kInset = 16;
constexpr const char* kProductName = "KALVENO Quarn";

}  // namespace

SettingsHeader::SettingsHeader(QWidget* parent)
    : Card(parent), icon_(new QLabel), name_(new QLabel), version_(new CaptionText(CaptionText::Wrap::no))
{
    // The card takes whole widgets, so the icon and texts are arranged in one inner widget.
    auto* inner = new QWidget;
    auto* line = new QHBoxLayout(inner);
    line->setContentsMargins(kInset, kInset, kInset, kInset);
    line->setSpacing(kSpacing);
    icon_->setFixedSize(kIconSize, kIconSize);
    line->addWidget(icon_, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    name_->setFont(Style::title());
    texts->addWidget(name_);
    texts->addWidget(version_);
    line->addLayout(texts);
    // Takes up the spare width, which keeps the icon and texts together at the leading edge.
    line->addStretch(1);
    add(inner);
}

QString SettingsHeader::versionText()
{
    QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QString::fromUtf8("\u2014") : version;
}

void SettingsHeader::refresh()
{
    // Without an application icon the name and version move to the leading edge.
    QIcon icon = QApplication::windowIcon();
    icon_->setVisible(!icon.isNull());
    // The pixmap is at most the requested size; a smaller icon leaves room within the label, whose
    // size is fixed.
    if (!icon.isNull()) icon_->setPixmap(icon.pixmap(kIconSize, kIconSize));
    name_->setText(text(kProductName));
    // The version text replaces the %@ of the translated pattern, so each language can place it
    // freely.
    version_->setText(format("settings.version %@", versionText()));
}

}  // namespace quarn
