/*
 * Answers what this computer is called from small system files, read afresh on each call; the
 * three paths set at construction are the only state. A file that cannot be opened reads as empty,
 * so a failure and an empty value alike send computerName on to its next source. Text from a file
 * or the kernel passes through UnicodeText::repairedUtf8 before it is returned.
 */
#include "platform/linux/LinuxHostFacts.hpp"

#include "base/UnicodeText.hpp"

#include <sys/utsname.h>

#include <climits>
#include <fstream>
#include <iterator>
#include <string_view>

namespace quarn::linux_desktop {

namespace {

// Removes one pair of matching shell quotes, as machine-info values may carry them.
std::string unquoted(std::string value)
{
    // A lone quote is both front and back, so the size check keeps it from counting as a pair.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

std::optional<std::string> prettyHostName(const std::filesystem::path& machineInfo)
{
    std::ifstream in(machineInfo);
    constexpr std::string_view kKey = "PRETTY_HOSTNAME=";
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(kKey, 0) != 0) continue;
        std::string value = unquoted(line.substr(kKey.size()));
        // An empty value does not end the search: the first line with a non-empty one wins.
        if (!value.empty()) return UnicodeText::repairedUtf8(value);
    }
    return std::nullopt;
}

}  // namespace

LinuxHostFacts::LinuxHostFacts(std::filesystem::path machineInfo, std::filesystem::path productName,
                               std::filesystem::path hostName)
    : machineInfo_(std::move(machineInfo)), productName_(std::move(productName)), hostName_(std::move(hostName))
{}

std::optional<std::string> LinuxHostFacts::computerName()
{
    if (std::optional<std::string> pretty = prettyHostName(machineInfo_)) return pretty;
    if (std::optional<std::string> host = hostName()) return host;
    // modelName reports failure as empty text, not as an absent value, hence the different test.
    if (std::string model = modelName(); !model.empty()) return model;
    return systemName();
}

std::optional<std::string> LinuxHostFacts::hostName()
{
    std::ifstream in(hostName_);
    std::string host;
    std::getline(in, host);
    // A name over the limit is refused whole, not cut.
    if (host.empty() || host.size() > HOST_NAME_MAX) return std::nullopt;
    return UnicodeText::repairedUtf8(host);
}

std::string LinuxHostFacts::systemName()
{
    utsname system{};
    if (uname(&system) != 0 || system.sysname[0] == '\0') return "Linux";
    return UnicodeText::repairedUtf8(system.sysname);
}

std::string LinuxHostFacts::modelName()
{
    std::ifstream in(productName_, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Without a NUL, find gives npos and substr keeps everything.
    bytes = bytes.substr(0, bytes.find('\0'));
    // The kernel ends the value with a newline.
    while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == ' ')) bytes.pop_back();
    return UnicodeText::repairedUtf8(bytes);
}

}  // namespace quarn::linux_desktop
