// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/output/MonitorRoutes.h"

#include "engine/audio/AudioLayer.h"
#include "library/ProgramSettings.h"

namespace ritmello::engine {

namespace {

// The names are indexed by the enum values, so their order must follow RouteOutput (Main, Ears)
// and RoutePart (Drums, Click, CountIn).
constexpr const char* kOutputNames[] = {"main", "ears"};
constexpr const char* kPartNames[] = {"drums", "click", "countin"};
constexpr uint32_t kPartBits[] = {audio::kPartDrums, audio::kPartClick, audio::kPartCountIn};

// Folds one output's row of routes into the audio layer's part mask; the default ears row gives
// kPartClick | kPartCountIn.
uint32_t PartsOf(const MonitorRoutes& routes, RouteOutput output) {
  uint32_t parts = 0;
  for (int p = 0; p < 3; ++p) {
    if (routes.Carries(output, static_cast<RoutePart>(p))) parts |= kPartBits[p];
  }
  return parts;
}

}  // namespace

std::string MonitorRouteKey(RouteOutput output, RoutePart part) {
  // Example: Ears and CountIn give "monitor.ears.countin".
  return std::string("monitor.") + kOutputNames[static_cast<int>(output)] + "." + kPartNames[static_cast<int>(part)];
}

MonitorRoutes ReadMonitorRoutes(const library::ProgramSettings& settings) {
  MonitorRoutes routes;
  for (int o = 0; o < 2; ++o) {
    for (int p = 0; p < 3; ++p) {
      const auto output = static_cast<RouteOutput>(o);
      const auto part = static_cast<RoutePart>(p);
      // The fallback passed to GetBool is the struct's own default, so a key missing from the
      // settings keeps that default.
      routes.Set(output, part, settings.GetBool(MonitorRouteKey(output, part), routes.Carries(output, part)));
    }
  }
  return routes;
}

void WriteMonitorRoutes(library::ProgramSettings& settings, const MonitorRoutes& routes) {
  for (int o = 0; o < 2; ++o) {
    for (int p = 0; p < 3; ++p) {
      const auto output = static_cast<RouteOutput>(o);
      const auto part = static_cast<RoutePart>(p);
      settings.SetBool(MonitorRouteKey(output, part), routes.Carries(output, part));
    }
  }
}

void ApplyMonitorRoutes(const MonitorRoutes& routes) {
  // Both masks go to the audio layer in one call.
  audio::OutputSetParts(PartsOf(routes, RouteOutput::Main), PartsOf(routes, RouteOutput::Ears));
}

void ApplyStoredMonitorRoutes() {
  library::ProgramSettings& s = library::Settings();
  // Loads the default file only when no settings file has been read yet.
  if (s.Path().empty()) s.Load(library::DefaultProgramSettingsPath());
  ApplyMonitorRoutes(ReadMonitorRoutes(s));
}

}  // namespace ritmello::engine
