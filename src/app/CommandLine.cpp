#include "app/CommandLine.hpp"

#include "base/L10n.hpp"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace quarn {

namespace {

constexpr const char* kExtended = "extended";
constexpr const char* kControl = "control";
// Where the descriptions begin in the help text, and the width it keeps to.
constexpr qsizetype kDescriptionColumn = 26;
constexpr qsizetype kLineWidth = 79;

QString text(const char* key)
{
    return QString::fromStdString(L10n::text(key));
}

// The program's options, in the order the help lists them.
struct Options {
    QCommandLineOption help{{"h", "help"}, text("cli.help")};
    QCommandLineOption version{{"v", "version"}, text("cli.version")};
    QCommandLineOption mode{"mode", text("cli.mode"), "MODE"};
    QCommandLineOption reopen{"reopen", text("cli.reopen")};
    QCommandLineOption verbose{"verbose", text("cli.verbose")};
    QCommandLineOption quiet{"quiet", text("cli.quiet")};

    std::vector<const QCommandLineOption*> all() const { return {&help, &version, &mode, &reopen, &verbose, &quiet}; }
};

// How the user wrote an option the parser names without its dashes.
std::string asTyped(const QString& name)
{
    return (name.size() == 1 ? "-" : "--") + name.toStdString();
}

// How many terminal columns `text` takes: East Asian wide and full-width characters take two.
qsizetype columns(const QString& text)
{
    qsizetype count = 0;
    for (const char32_t c : text.toUcs4()) {
        const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
                          (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
                          (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                          (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
        count += wide ? 2 : 1;
    }
    return count;
}

QString withoutTrailingBlanks(QString text)
{
    while (text.endsWith(' ')) text.chop(1);
    return text;
}

// `text` broken where its language allows a line break (at blanks, and between Japanese
// characters) into lines that fit the terminal's usual width when they begin at `column`, the
// lines after the first indented to it. A piece wider than a line stays whole.
QString wrapped(const QString& text, qsizetype column)
{
    const qsizetype width = std::max<qsizetype>(kLineWidth - column, kDescriptionColumn);
    QStringList lines;
    QString line;
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
    for (qsizetype start = 0, end = 0; start < text.size(); start = end) {
        end = breaks.toNextBoundary();
        if (end < 0) end = text.size();
        // A piece keeps the blanks after it; they do not count at the end of a line.
        const QString piece = text.mid(start, end - start);
        if (!line.isEmpty() && columns(withoutTrailingBlanks(line + piece)) > width) {
            lines << withoutTrailingBlanks(line);
            line.clear();
        }
        line += piece;
    }
    lines << withoutTrailingBlanks(line);
    return lines.join("\n" + QString(column, ' '));
}

}  // namespace

CommandLine CommandLine::parse(const std::vector<std::string>& arguments)
{
    Options options;
    QCommandLineParser parser;
    for (const QCommandLineOption* option : options.all()) parser.addOption(*option);
    // The parser skips the first argument as the program's name.
    QStringList list{QStringLiteral("quarn")};
    for (const std::string& argument : arguments) list << QString::fromStdString(argument);

    CommandLine result;
    // The parser's own words for a missing value would be English in any language.
    for (const QCommandLineOption* option : options.all()) {
        if (option->valueName().isEmpty()) continue;
        for (const QString& name : option->names()) {
            if (!arguments.empty() && arguments.back() == asTyped(name)) {
                result.error = L10n::format("cli.missingValue %@", {asTyped(name)});
                return result;
            }
        }
    }
    if (!parser.parse(list)) {
        const QStringList unknown = parser.unknownOptionNames();
        result.error = unknown.isEmpty() ? L10n::format("cli.invalid %@", {parser.errorText().toStdString()})
                                         : L10n::format("cli.unknown %@", {asTyped(unknown.front())});
        return result;
    }
    if (!parser.positionalArguments().isEmpty()) {
        result.error = L10n::format("cli.unexpected %@", {parser.positionalArguments().front().toStdString()});
        return result;
    }
    if (parser.isSet(options.verbose) && parser.isSet(options.quiet)) {
        result.error = L10n::text("cli.verboseAndQuiet");
        return result;
    }
    if (parser.isSet(options.mode)) {
        const QString mode = parser.value(options.mode);
        if (mode == kExtended || mode == kControl) {
            result.extendedMode = mode == kExtended;
        } else {
            result.error = L10n::format("cli.badMode %@", {mode.toStdString()});
            return result;
        }
    }
    if (parser.isSet(options.verbose)) result.verbosity = TerminalReport::Verbosity::verbose;
    if (parser.isSet(options.quiet)) result.verbosity = TerminalReport::Verbosity::quiet;
    if (parser.isSet(options.help)) result.action = Action::help;
    else if (parser.isSet(options.version)) result.action = Action::version;
    else if (parser.isSet(options.reopen)) result.action = Action::reopen;
    return result;
}

std::string CommandLine::helpText()
{
    std::string help = L10n::text("cli.usage") + "\n" + wrapped(text("cli.summary"), 0).toStdString() + "\n\n" +
                       L10n::text("cli.options") + "\n";
    Options options;
    for (const QCommandLineOption* option : options.all()) {
        QStringList names;
        for (const QString& name : option->names()) names << QString::fromStdString(asTyped(name));
        QString left = "  " + names.join(", ");
        if (!option->valueName().isEmpty()) left += " " + option->valueName();
        left = left.leftJustified(std::max(kDescriptionColumn, left.size() + 2));
        help += (left + wrapped(option->description(), left.size())).toStdString() + "\n";
    }
    return help;
}

}  // namespace quarn
