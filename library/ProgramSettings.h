// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's own settings, for what the 54-byte options file has no room
// for (MIDI mapping, count-in, server address, ...): one small text file,
// "key = value" a line, under the user's configuration folder, written
// atomically like the banks. Keys are lower-case words joined by dots
// ("server.address", "midi.map.start"); each module owns its own prefix and
// keys it does not know are kept as read, so one module's save never drops
// another's settings.
//
// GUI thread only.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ritmello::library {

inline constexpr const char* kProgramSettingsFileName = "ritmello.conf";
// The file format this program writes; a file that declares a newer one is
// left alone (kept aside) and the defaults apply.
inline constexpr int32_t kProgramSettingsFormat = 1;

enum class SettingsLoad {
  Ok,       // read, or no file yet (every setting at its default)
  Damaged,  // not readable as settings: kept aside as "<file>.damaged", defaults apply
  Future,   // written by a newer program: kept aside as "<file>.future", defaults apply
};

class ProgramSettings {
 public:
  // Reads path; on Damaged or Future the file is copied aside (the original
  // stays where it is until the next save replaces it) and a log line says why.
  SettingsLoad Load(const std::filesystem::path& path);
  // Writes every setting to the path given to Load (or SetPath), atomically.
  // On failure the old file is untouched and reason says why.
  bool Save(std::string* reason = nullptr) const;

  void SetPath(const std::filesystem::path& path) { path_ = path; }
  const std::filesystem::path& Path() const { return path_; }

  std::optional<std::string> Get(std::string_view key) const;
  std::string GetString(std::string_view key, std::string_view fallback) const;
  // The value when it is an integer within [low, high]; fallback otherwise.
  int64_t GetInt(std::string_view key, int64_t fallback, int64_t low, int64_t high) const;
  // "true"/"false" (also "1"/"0", "on"/"off"); fallback otherwise.
  bool GetBool(std::string_view key, bool fallback) const;

  // A key that is no valid key is refused (false). Line breaks and other
  // control characters in a value are stored as blanks.
  bool Set(std::string_view key, std::string_view value);
  bool SetInt(std::string_view key, int64_t value);
  bool SetBool(std::string_view key, bool value);
  void Remove(std::string_view key);
  // Removes every key that starts with prefix.
  void RemoveWithPrefix(std::string_view prefix);
  // Every key that starts with prefix, in order.
  std::vector<std::string> KeysWithPrefix(std::string_view prefix) const;

  void Clear() { values_.clear(); }

  static bool ValidKey(std::string_view key);

 private:
  std::filesystem::path path_;
  std::map<std::string, std::string, std::less<>> values_;
};

// The process's one instance.
ProgramSettings& Settings();

// $XDG_CONFIG_HOME/ritmello/ritmello.conf, or ~/.config/ritmello/ritmello.conf.
std::filesystem::path DefaultProgramSettingsPath();

}  // namespace ritmello::library
