// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/ProgramSettings.h"

#include <charconv>
#include <cstdlib>
#include <system_error>

#include "library/FileIO.h"
#include "services/log/DiagnosticLog.h"

namespace ritmello::library {
namespace {

// Far more than any real settings file; a larger one is not ours.
constexpr size_t kMaxFileBytes = 1 << 20;
// Load removes this key from values_, Save writes it first, and Set refuses it, so callers never
// see or change the format number.
constexpr std::string_view kFormatKey = "format";

// Blanks, tabs and CR are stripped from both ends, so files with CRLF line ends read the same; a
// line of only blanks becomes empty.
std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// The whole text must be the number: "12x" leaves end short of the text and gives nullopt, as does
// a leading '+'.
std::optional<int64_t> ParseInt(std::string_view text) {
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Copies the file beside itself; the copy replaces an older one of that name.
void KeepAside(const std::filesystem::path& path, const char* suffix) {
  // Errors are ignored; a failed copy only means no copy is kept.
  std::error_code error;
  std::filesystem::path aside = path;
  aside += suffix;
  std::filesystem::copy_file(path, aside, std::filesystem::copy_options::overwrite_existing, error);
}

}  // namespace

bool ProgramSettings::ValidKey(std::string_view key) {
  // A valid key has 1 to 128 characters, uses only lower-case letters, digits, '.', '_' and '-',
  // and does not start or end with a dot.
  if (key.empty() || key.size() > 128 || key.front() == '.' || key.back() == '.') return false;
  for (char c : key) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

SettingsLoad ProgramSettings::Load(const std::filesystem::path& path) {
  // path_ is set even when the file is damaged, so the next Save replaces that file.
  path_ = path;
  values_.clear();
  std::vector<uint8_t> bytes;
  // Reading one byte past the limit tells a file of exactly 1 MiB apart from a larger one.
  const ReadStatus status = ReadFilePrefix(path, kMaxFileBytes + 1, bytes);
  if (status == ReadStatus::Missing) return SettingsLoad::Ok;

  // Any damage throws away every value read so far. A copy is kept aside only when the file was
  // read as a regular file.
  const auto damaged = [&](std::string_view why) {
    values_.clear();
    if (status == ReadStatus::Ok) KeepAside(path, ".damaged");
    LogTagged("Settings", "damaged settings file ignored (" + std::string(why) + "): " + path.string());
    return SettingsLoad::Damaged;
  };
  if (status != ReadStatus::Ok) return damaged("not a readable regular file");
  if (bytes.size() > kMaxFileBytes) return damaged("too large");

  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  size_t lineNumber = 0;
  while (!text.empty()) {
    // Blank and comment lines are counted too, so the line number in the log matches the line in
    // an editor.
    ++lineNumber;
    const size_t end = text.find('\n');
    std::string_view line = Trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    // The split is at the first '=', so "a = b=c" gives the value "b=c".
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos)
      return damaged("line " + std::to_string(lineNumber) + " is no setting");
    const std::string_view key = Trim(line.substr(0, equals));
    const std::string_view value = Trim(line.substr(equals + 1));
    if (!ValidKey(key)) return damaged("line " + std::to_string(lineNumber) + " has no valid name");
    // A tab inside a value counts as a control character too; Set turns such characters into
    // blanks, so a file Save wrote never fails here.
    for (unsigned char c : value)
      if (c < 0x20 || c == 0x7f) return damaged("line " + std::to_string(lineNumber) + " holds control characters");
    // When a key appears twice, the later line wins.
    values_.insert_or_assign(std::string(key), std::string(value));
  }

  const auto format = values_.find(kFormatKey);
  // A file without a format line is read as the current format.
  if (format != values_.end()) {
    const auto number = ParseInt(format->second);
    if (!number || *number < 1) return damaged("unknown format");
    if (*number > kProgramSettingsFormat) {
      values_.clear();
      KeepAside(path, ".future");
      LogTagged("Settings", "settings file of a newer version ignored: " + path.string());
      return SettingsLoad::Future;
    }
  }
  // The format entry is erased only after the checks, so it never reaches callers.
  values_.erase(std::string(kFormatKey));
  return SettingsLoad::Ok;
}

bool ProgramSettings::Save(std::string* reason) const {
  if (path_.empty()) {
    if (reason) *reason = "no settings path";
    return false;
  }
  std::error_code error;
  // Errors are ignored here; if the folder is still missing, WriteFileAtomically fails and gives
  // the reason.
  if (!path_.parent_path().empty()) std::filesystem::create_directories(path_.parent_path(), error);
  std::string text = "# Ritmello settings: one \"name = value\" a line.\n";
  text += std::string(kFormatKey) + " = " + std::to_string(kProgramSettingsFormat) + "\n";
  // The map keeps its keys sorted, so the file lists them in order after the format line.
  for (const auto& [key, value] : values_) text += key + " = " + value + "\n";
  const auto* data = reinterpret_cast<const uint8_t*>(text.data());
  return WriteFileAtomically(path_, std::span<const uint8_t>(data, text.size()), reason);
}

std::optional<std::string> ProgramSettings::Get(std::string_view key) const {
  const auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

std::string ProgramSettings::GetString(std::string_view key, std::string_view fallback) const {
  const auto value = Get(key);
  return value ? *value : std::string(fallback);
}

int64_t ProgramSettings::GetInt(std::string_view key, int64_t fallback, int64_t low, int64_t high) const {
  const auto value = Get(key);
  if (!value) return fallback;
  const auto number = ParseInt(*value);
  // With low 0 and high 10, the values "7", "11" and "abc" give 7, the fallback and the fallback.
  if (!number || *number < low || *number > high) return fallback;
  return *number;
}

bool ProgramSettings::GetBool(std::string_view key, bool fallback) const {
  const auto value = Get(key);
  if (!value) return fallback;
  // Matches are exact and case-sensitive, so "True" gives the fallback.
  if (*value == "true" || *value == "1" || *value == "on") return true;
  if (*value == "false" || *value == "0" || *value == "off") return false;
  return fallback;
}

bool ProgramSettings::Set(std::string_view key, std::string_view value) {
  if (!ValidKey(key) || key == kFormatKey) return false;
  std::string clean(Trim(value));
  for (char& c : clean)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  values_.insert_or_assign(std::string(key), std::move(clean));
  return true;
}

bool ProgramSettings::SetInt(std::string_view key, int64_t value) {
  return Set(key, std::to_string(value));
}

bool ProgramSettings::SetBool(std::string_view key, bool value) {
  return Set(key, value ? "true" : "false");
}

void ProgramSettings::Remove(std::string_view key) {
  const auto it = values_.find(key);
  if (it != values_.end()) values_.erase(it);
}

void ProgramSettings::RemoveWithPrefix(std::string_view prefix) {
  // The map is sorted, so all keys with the prefix lie together from lower_bound onwards; an empty
  // prefix removes every key.
  for (auto it = values_.lower_bound(prefix); it != values_.end() && it->first.starts_with(prefix);)
    it = values_.erase(it);
}

std::vector<std::string> ProgramSettings::KeysWithPrefix(std::string_view prefix) const {
  std::vector<std::string> keys;
  for (auto it = values_.lower_bound(prefix); it != values_.end() && it->first.starts_with(prefix); ++it)
    keys.push_back(it->first);
  return keys;
}

ProgramSettings& Settings() {
  // Constructed on the first call; it starts with no path and no values until Load or SetPath.
  static ProgramSettings settings;
  return settings;
}

std::filesystem::path DefaultProgramSettingsPath() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::filesystem::path folder;
  // A relative or empty XDG_CONFIG_HOME is ignored; with HOME unset or empty, the path is relative
  // to the working folder.
  if (config && *config == '/') {
    folder = config;
  } else {
    const char* home = std::getenv("HOME");
    folder = std::filesystem::path(home && *home ? home : ".") / ".config";
  }
  return folder / "ritmello" / kProgramSettingsFileName;
}

}  // namespace ritmello::library
