/*
 * Converts between the widgets' `QString` and the `std::string` that `L10n` works with, as UTF-8
 * in both directions.
 */
#include "settings_ui/LocalText.hpp"

#include "base/L10n.hpp"

namespace quarn::LocalText {

QString text(const std::string& key)
{
    return QString::fromStdString(L10n::text(key));
}

QString phoneText(const std::string& key, PhoneKind kind)
{
    return text(phoneKey(key, kind));
}

QString format(const std::string& key, const QString& argument)
{
    return QString::fromStdString(L10n::format(key, {argument.toStdString()}));
}

}  // namespace quarn::LocalText
