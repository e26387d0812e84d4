#pragma once

#include "transport/wire/DisplayHello.hpp"

#include <string>

namespace quarn {

// What a phone is called wherever the user is told of it (the question whether to admit it,
// the terminal's lines, its display): the name its hello gives, made fit to be shown; its model
// when the name shows nothing visible (bidirectional controls, joiners, blanks); else the
// localised words for an unnamed phone, so that the user is never asked about "". A paired
// phone is listed the same way, by the name and model it was remembered with.
std::string shownPhoneName(const std::string& name, const std::string& model);
std::string shownPhoneName(const DisplayHello& hello);

}  // namespace quarn
