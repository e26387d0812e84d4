#pragma once

namespace quarn::LanguageSettings {

// Opens the desktop's language and region settings: the first installed settings program of a
// known desktop, started on its own with a fixed argument vector (never through a shell). Does
// nothing when none is installed; a failure to start is not reported.
void open();

}  // namespace quarn::LanguageSettings
