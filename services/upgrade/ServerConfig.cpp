// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/upgrade/ServerConfig.h"

#include "library/ProgramSettings.h"
#include "services/upgrade/ServerDefaults.h"

namespace ritmello::services {

std::optional<std::string> NormaliseServerAddress(std::string_view setting) {
  while (!setting.empty() && setting.front() == ' ') setting.remove_prefix(1);
  while (!setting.empty() && setting.back() == ' ') setting.remove_suffix(1);
  std::string address(setting);
  for (const char c : address) {
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b == 0x7F) return std::nullopt;
  }
  // Only the first "://" splits off the scheme. A scheme given in capitals is written back in
  // lowercase, and the rest of the address is kept unchanged.
  const size_t sep = address.find("://");
  if (sep == std::string::npos) {
    address = "http://" + address;
  } else {
    std::string scheme = address.substr(0, sep);
    for (char& c : scheme) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (scheme != "http" && scheme != "https") return std::nullopt;
    address = scheme + address.substr(sep);
  }
  // Both branches above leave a "://" in the address, so hostAt is the first character after it.
  // The check fails when nothing follows it, or when that character already starts a path, query
  // or fragment.
  const size_t hostAt = address.find("://") + 3;
  if (hostAt >= address.size() || address.find_first_of("/?#", hostAt) == hostAt) {
    return std::nullopt;
  }
  while (address.back() == '/') address.pop_back();
  return address;
}

ServerConfig ReadServerConfig(const library::ProgramSettings& settings,
                              std::string_view defaultAddress,
                              std::string_view defaultProbeHost) {
  ServerConfig config;
  const std::string address = settings.GetString(kKeyServerAddress, defaultAddress);
  config.ProbeHost = settings.GetString(kKeyProbeHost, defaultProbeHost);
  // The checks run in a fixed order: switched off, then empty address, then unusable address.
  // WhyOff names the first one that applies. Address is set only on success, while ProbeHost is
  // read in every case.
  if (!settings.GetBool(kKeyServerChecks, true)) {
    config.WhyOff = "server checks switched off (server.checks)";
  } else if (address.empty()) {
    config.WhyOff = "no server address set (server.address): no upgrade or notification check";
  } else if (auto base = NormaliseServerAddress(address)) {
    config.Address = *base;
  } else {
    config.WhyOff = "server address is no http or https address: " + address;
  }
  return config;
}

ServerConfig ServerConfigFromSettings() {
  library::ProgramSettings& settings = library::Settings();
  // An empty path means no file has been loaded yet. A file loaded earlier, from any path, is kept
  // as it is.
  if (settings.Path().empty()) settings.Load(library::DefaultProgramSettingsPath());
  return ReadServerConfig(settings, BuiltInServerAddress(), BuiltInProbeHost());
}

std::string_view BuiltInServerAddress() { return kBuiltInServerAddress; }
std::string_view BuiltInProbeHost() { return kBuiltInProbeHost; }

}  // namespace ritmello::services
