/*
 * Builds the Japanese text of each log line from the values passed in, keeping no state and
 * writing nothing itself. Lines made of text go through one joining helper, while those with
 * numbers convert them first and concatenate. The results carry no time stamp and no line end,
 * because ConnectionLog::note adds both.
 */
#include "model/ConnectionLogLines.hpp"

namespace quarn::ConnectionLogLines {

namespace {

// The views are only read during the call and the result owns its text, so callers may pass
// temporaries that live until the end of their expression.
std::string join(std::initializer_list<std::string_view> parts)
{
    std::string line;
    for (std::string_view part : parts) line += part;
    return line;
}

std::string size(std::int64_t width, std::int64_t height)
{
    return std::to_string(width) + "×" + std::to_string(height);
}

}  // namespace

std::string listening(std::uint16_t port)
{
    return "待ち受けを始めました（番号 " + std::to_string(port) + "）";
}

std::string listenerFailed(std::string_view reason)
{
    // The 2 seconds are fixed words in the text, not taken from a timer's value.
    return join({"待ち受けに失敗しました：", reason, "。2 秒後にやり直します"});
}

std::string calling(bool call)
{
    return call ? "iPhone を呼んでいます" : "呼ぶのをやめました";
}

std::string connectionCame(std::string_view peer, std::string_view remote)
{
    return join({peer, " 接続が来ました：", remote});
}

std::string keyChecked(std::string_view peer, std::string_view fingerprintStart)
{
    return join({peer, " 鍵を確かめました（", fingerprintStart, "…）"});
}

std::string named(std::string_view peer, std::string_view name, std::string_view deviceIdStart, bool mirror)
{
    // The ellipsis is always added, so the caller passes only the start of the id: "#3", "Phone",
    // "ab12" and true give "#3 名乗りました：Phone（ab12…、ミニノート）".
    return join({peer, " 名乗りました：", name, "（", deviceIdStart, "…、", mirror ? "ミニノート" : "拡張", "）"});
}

std::string closedForNoHello(std::string_view peer)
{
    return join({peer, " 名乗らないので閉じました"});
}

std::string usedAsAdmitted(std::string_view peer)
{
    return join({peer, " 許可した端末として使います"});
}

std::string refused(std::string_view peer)
{
    return join({peer, " 許可しませんでした"});
}

std::string closedAsRevoked(std::string_view peer)
{
    return join({peer, " 許可を取り消したので切りました"});
}

std::string activeEnded(std::string_view peer)
{
    return join({peer, " 使っていた接続が終わりました"});
}

std::string broken(std::string_view peer, std::string_view error)
{
    return join({peer, " 切れました：", error});
}

std::string closedForRoom(std::string_view peer, const std::optional<std::string>& name)
{
    // Without a name the colon goes too, and the line ends after the verb. The explicit view
    // spares a copy of the name.
    return join({peer, " 空きを作るために閉じました", name ? "：" : "", name ? std::string_view(*name) : ""});
}

std::string closedForFlooding(std::string_view peer)
{
    return join({peer, " 入力が多すぎるので閉じました"});
}

std::string closedForNotReading(std::string_view peer)
{
    return join({peer, " 受け取らないので閉じました"});
}

std::string closedForNoAnswer(std::string_view peer)
{
    return join({peer, " 応答がないので閉じました"});
}

std::string othersClosedForRoom(std::size_t count)
{
    // A count of 0 would still make a line, so the caller decides whether there is anything to
    // report.
    return "ほかに " + std::to_string(count) + " 件の接続を空きを作るために閉じました";
}

std::string othersUnfinished(std::size_t count)
{
    return "ほかに " + std::to_string(count) + " 件の接続が鍵を確かめる前に終わりました";
}

std::string othersSecured(std::size_t count)
{
    return "ほかに " + std::to_string(count) + " 件の知らない接続が鍵を確かめました";
}

std::string permissionRevoked(std::string_view phoneName)
{
    return join({phoneName, " の許可を取り消しました"});
}

std::string virtualDisplayRefused(std::string_view reason)
{
    return join({"仮想ディスプレイを作れませんでした：", reason});
}

std::string virtualDisplayLost(std::string_view reason)
{
    return join({"仮想ディスプレイを画面に保てませんでした：", reason});
}

std::string captureFailed(std::string_view reason)
{
    return join({"画面をキャプチャできませんでした：", reason});
}

std::string mirrorUndone(std::uint32_t display)
{
    return "画面 " + std::to_string(display) + " が仮想ディスプレイの写しになっていたので解きました";
}

// The size found comes first, the one restored second: 1024, 768, 1920, 1080 reads as 1024×768 put
// back to 1920×1080.
std::string modeRestored(std::uint32_t display, std::int64_t width, std::int64_t height, std::int64_t normalWidth,
                         std::int64_t normalHeight)
{
    return "画面 " + std::to_string(display) + " の大きさが " + size(width, height) + " になっていたので、" +
           size(normalWidth, normalHeight) + " に戻しました";
}

std::string keyNotSaved(std::string_view where, std::string_view why)
{
    // An empty `why` drops only its colon: "（keys）" instead of "（keys：disk full）".
    return join({"このコンピューターの鍵を保存できませんでした（", where, why.empty() ? "" : "：", why,
                 "）。今回の実行の間だけ使います"});
}

std::string settingsNotSaved(std::string_view where, std::string_view why)
{
    return join(
        {"設定を保存できませんでした（", where, why.empty() ? "" : "：", why, "）。変更は今回の実行の間だけ有効です"});
}

}  // namespace quarn::ConnectionLogLines
