/*
 * Reads the whole connection log under the given home and takes the port from the first line that
 * announces listening.
 */
#include "support/ListeningPort.hpp"

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace quarn::testing {

std::optional<int> listeningPort(const std::filesystem::path& home)
{
    std::ifstream in(home / ".local" / "state" / "jp.kalveno.quarn" / "connection.log");
    std::stringstream text;
    text << in.rdbuf();
    // Kept in a named string because the match refers into it.
    const std::string log = text.str();
    static const std::regex ready("待ち受けを始めました（番号 ([0-9]+)）");
    std::smatch match;
    if (!std::regex_search(log, match, ready)) return std::nullopt;
    return std::stoi(match[1]);
}

}  // namespace quarn::testing
