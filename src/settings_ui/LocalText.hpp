#pragma once

#include "model/PhoneKind.hpp"

#include <QString>

#include <string>

// The window's texts, looked up in the localisation tables each time a card is refreshed.
namespace quarn::LocalText {

QString text(const std::string& key);
// The text of the key with ".phone" appended when a phone of that kind is not an iPhone.
QString phoneText(const std::string& key, PhoneKind kind);
// A key ending in "%@", filled with `argument` unchanged.
QString format(const std::string& key, const QString& argument);

}  // namespace quarn::LocalText
