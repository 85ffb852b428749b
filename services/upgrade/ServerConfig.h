// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the server checks go: the maker's server and the host probed for
// internet access. Settings of the program's own settings file, keys under
// "server."; a key that is not set takes the default the distributor built in
// (empty in a plain build: then no check runs).
//
// GUI thread.

#include <optional>
#include <string>
#include <string_view>

namespace ritmello::library {
class ProgramSettings;
}

namespace ritmello::services {

inline constexpr std::string_view kKeyServerAddress = "server.address";
inline constexpr std::string_view kKeyProbeHost = "server.probe-host";
inline constexpr std::string_view kKeyServerChecks = "server.checks";

struct ServerConfig {
  // Base address, "http://host[:port]" or "https://...", no "/" at the end;
  // empty: no upgrade check and no notification check.
  std::string Address;
  // Host probed on port 80 ("host:port" for another port); empty: no probe,
  // the notification file is asked for directly.
  std::string ProbeHost;
  // Why no check runs, for the one log line that says so; empty when they run.
  std::string WhyOff;

  bool ChecksOn() const { return WhyOff.empty(); }
};

// The base address of a setting: a missing scheme reads as http, a trailing
// "/" is dropped. Nothing for any scheme other than http and https, for an
// address without a host, or one with blanks or control characters.
std::optional<std::string> NormaliseServerAddress(std::string_view setting);

// Reads the "server." keys over the given defaults.
ServerConfig ReadServerConfig(const library::ProgramSettings& settings,
                              std::string_view defaultAddress,
                              std::string_view defaultProbeHost);

// The program's settings file (loaded first when nobody has yet) over the
// defaults built in.
ServerConfig ServerConfigFromSettings();

// The defaults this build carries (CMake RITMELLO_SERVER_ADDRESS, RITMELLO_PROBE_HOST).
std::string_view BuiltInServerAddress();
std::string_view BuiltInProbeHost();

}  // namespace ritmello::services
