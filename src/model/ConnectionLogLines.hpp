#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The connection log's lines, every one in this table, so that their wording (Japanese, as the
// log has always been written) is read and kept in one place. `peer` is a connection's name
// ("#3"); names and reasons that come from outside have passed PeerText before they get here.
namespace quarn::ConnectionLogLines {

// The display server's listener and calls.
std::string listening(std::uint16_t port);
std::string listenerFailed(std::string_view reason);
std::string calling(bool call);
// Connections, from their arrival to their end.
std::string connectionCame(std::string_view peer, std::string_view remote);
std::string keyChecked(std::string_view peer, std::string_view fingerprintStart);
std::string named(std::string_view peer, std::string_view name, std::string_view deviceIdStart, bool mirror);
std::string closedForNoHello(std::string_view peer);
std::string usedAsAdmitted(std::string_view peer);
std::string refused(std::string_view peer);
std::string closedAsRevoked(std::string_view peer);
std::string activeEnded(std::string_view peer);
std::string broken(std::string_view peer, std::string_view error);
std::string closedForRoom(std::string_view peer, const std::optional<std::string>& name);
std::string closedForFlooding(std::string_view peer);
std::string closedForNotReading(std::string_view peer);
std::string closedForNoAnswer(std::string_view peer);
// How many more the log left out while lines of one kind came too fast.
std::string othersClosedForRoom(std::size_t count);
std::string othersUnfinished(std::size_t count);
std::string othersSecured(std::size_t count);
// Names the reasons beyond the few a count names one by one.
inline constexpr const char* kOtherReasons = "ほか";
// The coordinator and the virtual display.
std::string permissionRevoked(std::string_view phoneName);
std::string virtualDisplayRefused(std::string_view reason);
// A live session could not keep the phone's display on the desktop.
std::string virtualDisplayLost(std::string_view reason);
// A session start could not capture the phone's display.
std::string captureFailed(std::string_view reason);
std::string mirrorUndone(std::uint32_t display);
std::string modeRestored(std::uint32_t display, std::int64_t width, std::int64_t height, std::int64_t normalWidth,
                         std::int64_t normalHeight);
// What could not be saved, where and why: this run goes on with what it holds in memory.
std::string keyNotSaved(std::string_view where, std::string_view why);
std::string settingsNotSaved(std::string_view where, std::string_view why);
// The input bridge's opening of the phone's receiving app.
inline constexpr const char* kHoldingOffOpening =
    "受信アプリを開けなかった直後なので、自動で開く操作を控えました（iPhone がロック中かもしれないため）";
inline constexpr const char* kOpeningFailed = "自動で受信アプリを開けませんでした。2 分は自動で開く操作を控えます";

}  // namespace quarn::ConnectionLogLines
