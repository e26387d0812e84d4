/*
 * Turns starting at login on and off by writing, reading and removing one desktop-entry file.
 * programToStart picks a program and standardEntryPath a place for the file; both are static, so
 * their results can be passed to the constructor. registerApp writes the entry with the program
 * quoted for its Exec key, isEnabled reads the file anew on each call, and unregisterApp deletes
 * it. Nothing read is cached, so a change another program makes to the file counts at the next
 * call. A failure to look for, open, write or remove the file is thrown as LoginItemError.
 */
#include "platform/linux/XdgAutostartLoginItems.hpp"

#include "platform/linux/AtomicFile.hpp"
#include "platform/linux/XdgFolders.hpp"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <string_view>

namespace quarn::linux_desktop {

namespace {

constexpr const char* kDesktopEntryGroup = "[Desktop Entry]";
constexpr const char* kApplicationName = "KALVENO Quarn";
constexpr mode_t kEntryMode = 0644;

// The carriage return is cut at the end only, so that a key or group line with a CRLF ending still
// compares equal.
std::string trimmed(const std::string& text)
{
    std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    std::size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// The program as one quoted argument of an Exec key: inside the quotes ", `, $ and \ take a
// backslash, then the value's own escaping doubles every backslash, and % is written %%.
// A path with a control character cannot be written on one line and is refused.
std::string execArgument(const std::string& program)
{
    std::string quoted = "\"";
    for (char c : program) {
        // Where char is signed, the bytes of a non-ASCII UTF-8 name are negative and would pass
        // for control characters without the cast.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            throw LoginItemError("the program's path holds a control character: " + program);
        }
        // Two backslashes go in front, so $ becomes \\$: undoing the value's escaping leaves \$,
        // and undoing the quoting leaves $. A backslash becomes four in the same way.
        if (c == '"' || c == '`' || c == '$') quoted += "\\\\";
        if (c == '\\') quoted += "\\\\\\";
        if (c == '%') quoted += '%';
        quoted += c;
    }
    return quoted + "\"";
}

// Whether `path` lies inside `folder` (both as the system resolves them).
bool isInside(const std::filesystem::path& path, const std::filesystem::path& folder)
{
    std::error_code error;
    const std::filesystem::path resolvedFolder = std::filesystem::weakly_canonical(folder, error);
    if (error || resolvedFolder.empty()) return false;
    const std::filesystem::path resolvedPath = std::filesystem::weakly_canonical(path, error);
    if (error) return false;
    // Whole path components are compared: with the folder /opt/build, /opt/build/quarn is inside
    // and /opt/builder/quarn is not.
    return std::mismatch(resolvedFolder.begin(), resolvedFolder.end(), resolvedPath.begin(), resolvedPath.end())
               .first == resolvedFolder.end();
}

// Directories can carry the execute bit too, hence the regular-file test.
bool isExecutableFile(const std::filesystem::path& path)
{
    std::error_code error;
    return path.is_absolute() && std::filesystem::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::filesystem::path XdgAutostartLoginItems::programToStart(const std::filesystem::path& self,
                                                             const std::filesystem::path& buildFolder,
                                                             const std::filesystem::path& configuredProgram,
                                                             const std::string& searchPath)
{
    if (!isInside(self, buildFolder)) return self;
    if (isExecutableFile(configuredProgram) && !isInside(configuredProgram, buildFolder)) return configuredProgram;
    std::string_view rest(searchPath);
    while (!rest.empty()) {
        const std::string_view folder = rest.substr(0, rest.find(':'));
        // For /usr/bin:/bin the first pass takes 8 characters and drops 9, the colon included; the
        // last entry has no colon, so the drop is capped at what is left.
        rest.remove_prefix(std::min(rest.size(), folder.size() + 1));
        const std::filesystem::path candidate = std::filesystem::path(folder) / self.filename();
        // A relative entry depends on where the session starts: it names nothing for sure.
        if (isExecutableFile(candidate) && !isInside(candidate, buildFolder)) return candidate;
    }
    return self;
}

XdgAutostartLoginItems::XdgAutostartLoginItems(std::filesystem::path entryFile, std::filesystem::path program)
    : entryFile_(std::move(entryFile)), program_(std::move(program))
{}

std::filesystem::path XdgAutostartLoginItems::standardEntryPath(const std::string& name)
{
    return XdgFolders::configHome() / "autostart" / (name + ".desktop");
}

bool XdgAutostartLoginItems::isEnabled()
{
    std::error_code error;
    bool exists = std::filesystem::exists(entryFile_, error);
    if (error) throw LoginItemError("cannot look for " + entryFile_.string() + ": " + error.message());
    if (!exists) return false;
    std::ifstream in(entryFile_);
    if (!in) throw LoginItemError("cannot read " + entryFile_.string());
    bool inMainGroup = false;
    std::string line;
    while (std::getline(in, line)) {
        std::string text = trimmed(line);
        if (text.starts_with("[")) {
            // Each header ends the group before it, so a Hidden key in another group has no
            // effect.
            inMainGroup = text == kDesktopEntryGroup;
            continue;
        }
        std::size_t equals = text.find('=');
        if (!inMainGroup || equals == std::string::npos) continue;
        if (trimmed(text.substr(0, equals)) == "Hidden" && trimmed(text.substr(equals + 1)) == "true") return false;
    }
    return true;
}

void XdgAutostartLoginItems::registerApp()
{
    // execArgument may throw here, before the write, so a refused path leaves an existing entry as
    // it was.
    std::string entry = std::string(kDesktopEntryGroup) + "\n" +
                        "Type=Application\n"
                        "Name=" +
                        kApplicationName + "\n" + "Exec=" + execArgument(program_.string()) + "\n" + "Terminal=false\n";
    if (!AtomicFile::write(entryFile_, entry, kEntryMode)) {
        throw LoginItemError("cannot write " + entryFile_.string());
    }
}

void XdgAutostartLoginItems::unregisterApp()
{
    std::error_code error;
    // A file that is already missing sets no error, so unregistering twice succeeds.
    std::filesystem::remove(entryFile_, error);
    if (error) throw LoginItemError("cannot remove " + entryFile_.string() + ": " + error.message());
}

}  // namespace quarn::linux_desktop
