/*
 * Looks for known settings programs among the installed executables and returns a function that
 * starts the first one found.
 */
#include "settings_ui/LanguageSettings.hpp"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

namespace quarn::LanguageSettings {

std::function<void()> opener()
{
    struct Pane {
        const char* program;
        QStringList arguments;
    };
    const Pane panes[] = {
        {"gnome-control-center", {"region"}},
        {"systemsettings", {"kcm_regionandlang"}},
        {"cinnamon-settings", {"region"}},
    };
    for (const Pane& pane : panes) {
        QString program = QStandardPaths::findExecutable(pane.program);
        if (program.isEmpty()) continue;
        // The path and arguments are copied into the function, since `panes` is gone by the time
        // it runs.
        return [program, arguments = pane.arguments] { QProcess::startDetached(program, arguments); };
    }
    return {};
}

}  // namespace quarn::LanguageSettings
