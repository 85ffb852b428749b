// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What each output carries: the main output (the PA) and the monitor (the
// musicians' ears), each with or without the drums, the click and the
// count-in. Kept in the program's settings ("monitor.main.drums = true",
// "monitor.ears.click = true", ...) and heard from the next device read on.
// GUI thread.

#include <array>
#include <string>

namespace ritmello::library {
class ProgramSettings;
}

namespace ritmello::engine {

enum class RouteOutput { Main = 0, Ears = 1 };
enum class RoutePart { Drums = 0, Click = 1, CountIn = 2 };

struct MonitorRoutes {
  // carries[output][part]. The defaults keep the main output as it was
  // without a monitor; the ears get the click and the count-in.
  std::array<std::array<bool, 3>, 2> carries{{{true, true, true}, {false, true, true}}};
  bool Carries(RouteOutput o, RoutePart p) const { return carries[static_cast<int>(o)][static_cast<int>(p)]; }
  void Set(RouteOutput o, RoutePart p, bool on) { carries[static_cast<int>(o)][static_cast<int>(p)] = on; }
  bool operator==(const MonitorRoutes&) const = default;
};

// "monitor.main.drums", "monitor.ears.countin", ...
std::string MonitorRouteKey(RouteOutput output, RoutePart part);
MonitorRoutes ReadMonitorRoutes(const library::ProgramSettings& settings);
void WriteMonitorRoutes(library::ProgramSettings& settings, const MonitorRoutes& routes);
// The routes to the audio layer: heard from the next device read on.
void ApplyMonitorRoutes(const MonitorRoutes& routes);
// Start-up: the routes of the program's settings (read from their file
// when not read yet), applied.
void ApplyStoredMonitorRoutes();

}  // namespace ritmello::engine
