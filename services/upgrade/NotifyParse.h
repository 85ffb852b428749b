// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the maker's server sends, read without any network: the version reply
// and the notification file. Plain functions on text, so that every reply the
// server could send can be tried in a test or a fuzzer.
//
// Threads: any. Texts are UTF-8.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ritmello::services {

inline constexpr int32_t kProgramVersionNumber = 1100;
inline constexpr std::string_view kProductCode = "RL2AF";
// Replies larger than this are refused whole.
inline constexpr int64_t kMaxReplyBytes = 64 * 1024;

inline constexpr std::string_view kVersionPath = "/cvvers_new.php";
inline constexpr std::string_view kDownloadPath = "/download_new.php?area=PCRL";
inline constexpr std::string_view kNotifyPathItalian = "/temp/tcvn_i.csv";
inline constexpr std::string_view kNotifyPathOther = "/temp/tcvn_e.csv";

// The reply's bytes as UTF-8 text: kept when they are valid UTF-8 (a leading
// byte order mark dropped), otherwise read as Latin-1. Empty when the bytes
// are no text at all (they hold a NUL byte).
std::optional<std::string> DecodeReplyText(std::string_view bytes);

// The 5 characters from the 76th (fewer when the reply is shorter) as an
// integer; nothing when they are no integer.
std::optional<int32_t> ParseVersionReply(std::string_view text);

// "it" fetches the Italian file; every other language the other one.
std::string_view NotifyFilePath(std::string_view language);

// One notification as the last record of the product left it.
struct NotifyRecord {
  int32_t Id = 0;         // 0: no notification
  std::string Title;
  std::string Action;     // a web address to open on OK, or a short word
  std::string Text;       // the message, "<br>" as blanks, markers removed
  bool Show = true;       // cleared by "#" and "$" in any record of the product
  bool Hide = false;      // set by "£" and "$" in any record of the product
};

// Reads a notification file: lines cut at line feeds, fields at "|", quoted
// fields with doubled quotes. The last line that begins with productCode
// gives title, action, number and text; the marker flags collect over all of
// them. Nothing when a record of the product is damaged (fewer than 7 fields,
// a number that is no 32-bit integer): the whole fetch fails.
std::optional<NotifyRecord> ParseNotifications(std::string_view text,
                                               std::string_view productCode = kProductCode);

// The fields of one record line, quotes removed.
std::vector<std::string> SplitRecordFields(std::string_view line);

// True when an action is to be opened on OK: at least 6 characters and an
// http or https address with a host. Anything else (a short word, file:,
// javascript:, a custom scheme) is ignored.
bool ActionIsWebAddress(std::string_view action);

// A decimal 32-bit integer with an optional sign, blanks around it allowed.
std::optional<int32_t> ParseInt32(std::string_view text);

// The text with control characters other than line feed and tab shown as
// "?", so that a reply written to the log cannot drive the terminal.
std::string PrintableForLog(std::string_view text);

}  // namespace ritmello::services
