#pragma once

#include "app/TerminalReport.hpp"

#include <optional>
#include <string>
#include <vector>

namespace quarn {

// The program's command line: what the user asked for, or why it cannot be understood.
//
//   quarn [--mode extended|control] [--verbose | --quiet]
//   quarn --reopen        open the running program's settings, start nothing
//   quarn --help | -h     quarn --version | -v
struct CommandLine {
    enum class Action {
        run,
        help,
        version,
        // Only ask a program already running to open its settings.
        reopen,
    };

    Action action = Action::run;
    TerminalReport::Verbosity verbosity = TerminalReport::Verbosity::normal;
    // The mode to start in, as if chosen in the settings window: extended display (true) or
    // phone control (false); none keeps the stored one.
    std::optional<bool> extendedMode;
    // Why the command line cannot be understood, in the user's language; empty when it can.
    std::string error;

    // The arguments after the program's name.
    static CommandLine parse(const std::vector<std::string>& arguments);

    // What --help prints, in the user's language.
    static std::string helpText();
};

}  // namespace quarn
