#pragma once

#include <string_view>

// The localisation tables of resources/l10n, embedded at build time so the program finds them
// wherever it runs.
namespace quarn::L10nTables {

std::string_view english();
std::string_view japanese();

}  // namespace quarn::L10nTables
