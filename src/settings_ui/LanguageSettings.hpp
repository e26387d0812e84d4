#pragma once

#include <functional>

namespace quarn::LanguageSettings {

// What opens the desktop's language and region settings: the first installed settings program
// of a known desktop, started on its own with a fixed argument vector (never through a shell).
// Empty where none of them is installed; a failure to start is not reported.
std::function<void()> opener();

}  // namespace quarn::LanguageSettings
