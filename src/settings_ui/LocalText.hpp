#pragma once

#include <QString>

#include <string>

// The window's texts, looked up in the localisation tables each time a card is refreshed.
namespace quarn::LocalText {

QString text(const std::string& key);
// The key with ".phone" appended while the controlled phone is not an iPhone.
QString phoneText(const std::string& key);
// A key ending in "%@", filled with `argument` unchanged.
QString format(const std::string& key, const QString& argument);

}  // namespace quarn::LocalText
