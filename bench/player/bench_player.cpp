// SPDX-License-Identifier: GPL-3.0-or-later
// Style player figures: the style load, the silence at a style change while
// playing, and START / STOP through the player.
//
// The load is timed offline (no device). The change and START / STOP run in
// real time on the "No sound" device, which keeps the output clock without
// hardware; they are read from the output clock at the moments the player's
// own play-time callbacks publish (BeatCount becomes 1 when the pattern's
// first frame is heard); the change is read from the frames where the old
// stream ended and the new one starts on the output clock.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "engine/audio/AudioLayer.h"
#include "engine/player/Player.h"
#include "engine/player/PlayerState.h"
#include "library/StyleCatalogue.h"
#include "tests/engine/support/SmfWriter.h"
#include "tests/engine/support/TinySoundFont.h"

namespace {

using namespace ritmello;
using engine::PlayerState;

constexpr int kFamily = 15;
constexpr uint32_t kRate = 44100;

// A dense 4/4 pattern: every section channel with sixteenth hats, kick and
// snare, as the styles of the catalogue are.
testing::Bytes DenseStyle(uint8_t beats) {
  testing::SmfWriter smf(0, 480);
  testing::SmfTrack& t = smf.AddTrack();
  t.TimeSig(0, beats, 2).Tempo(0, 500000).Program(0, 0, 0);
  const uint8_t channels[] = {0, 1, 4, 6, 8, 10};
  uint32_t now = 0;
  auto delta = [&now](uint32_t at) {
    const uint32_t d = at - now;
    now = at;
    return d;
  };
  for (uint32_t sixteenth = 0; sixteenth < beats * 4u; ++sixteenth) {
    const uint32_t at = sixteenth * 120;
    const uint8_t key = sixteenth % 8 == 0 ? 36 : 38;
    for (uint8_t ch : channels) {
      t.NoteOn(delta(at), ch, 42, 90);
      if (sixteenth % 4 == 0) t.NoteOn(delta(at), ch, key, 110);
    }
    for (uint8_t ch : channels) {
      t.NoteOff(delta(at + 60), ch, 42);
      if (sixteenth % 4 == 0) t.NoteOff(delta(at + 60), ch, key);
    }
  }
  t.EndOfTrack(delta(beats * 480u));
  return smf.Build();
}

std::string Folder() {
  static const std::string dir = [] {
    const auto d = std::filesystem::temp_directory_path() /
                   ("ritmello-bench-player-" + std::to_string(getpid()));
    std::filesystem::create_directories(d);
    return d.string() + "/";
  }();
  return dir;
}

void AddStyle(int index, uint8_t beats, int tempo) {
  const testing::Bytes file = DenseStyle(beats);
  const std::string name = "bench" + std::to_string(index);
  std::ofstream(Folder() + name + ".wsty", std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  library::StyleEntry& e = library::StyleCatalogue[kFamily][index];
  library::SetText(e.Name, std::string_view(name));
  library::SetText(e.FileName, std::string_view(name + ".mid"));
  library::SetText(e.TimeSig, std::string_view("4/4"));
  e.Tempo = tempo;
  e.TicksPerBeat = 480;
}

audio::Handle OpenFont() {
  const audio::Handle font = audio::FontInit(testing::TinySoundFontFile());
  const audio::FontEntry entry{font, -1, 0};
  audio::StreamSetFonts(0, &entry, 1);
  return font;
}

void Setup() {
  engine::ResetPlayerState();
  engine::SetStyleFolder(Folder());
  AddStyle(0, 4, 120);
  AddStyle(1, 4, 120);
}

void BM_StyleLoad(benchmark::State& state) {
  Setup();
  audio::OfflineInit(kRate);
  const audio::Handle font = OpenFont();
  int which = 0;
  for (auto _ : state) {
    engine::ApplyStyle(kFamily, which);
    which ^= 1;
    if (PlayerState.StreamHandle.load() == 0) state.SkipWithError("style did not load");
  }
  audio::StreamFree(PlayerState.StreamHandle.load());
  audio::OutputFree();
  audio::FontFree(font);
}
BENCHMARK(BM_StyleLoad)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

// Busy-waits (no sleep) until pred holds; false after `seconds`.
template <typename Pred>
bool WaitFor(Pred pred, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
  }
  return true;
}

double FramesToMs(uint64_t frames) { return 1000.0 * static_cast<double>(frames) / kRate; }

// Real time, "No sound" device, buffer of state.range(0) ms.
void BM_ChangeAndStartStop(benchmark::State& state) {
  Setup();
  audio::SetConfig(audio::Config::BufferMs, static_cast<uint32_t>(state.range(0)));
  if (!audio::OutputInit(audio::kDeviceNoSound, kRate) || !audio::OutputStart()) {
    state.SkipWithError("no output");
    return;
  }
  const audio::Handle font = OpenFont();
  double gapMs = 0, startMs = 0, stopMs = 0;
  int runs = 0;
  for (auto _ : state) {
    engine::ApplyStyle(kFamily, 0);
    PlayerState.BeatCount.store(0);
    const uint64_t pressed = audio::OutputFramesPlayed();
    engine::StartStyle();
    if (!WaitFor([] { return PlayerState.BeatCount.load() == 1; }, 5)) {
      state.SkipWithError("the first beat was never heard");
      break;
    }
    startMs += FramesToMs(audio::OutputFramesPlayed() - pressed);

    // Ask during beat 2; the change happens at the pattern end (2 s at 120).
    WaitFor([] { return PlayerState.BeatCount.load() == 2; }, 5);
    const uint32_t old = PlayerState.StreamHandle.load();
    engine::ApplyStyle(kFamily, 1);
    const uint32_t next = PlayerState.NextStreamHandle.load();
    // The mixer starts the new stream on the old one's end frame: both read
    // from the output clock.
    uint64_t end = 0, endHeard = 0, first = 0;
    if (!WaitFor(
            [&] {
              return audio::ChannelEndFrame(old, &end) && audio::ChannelOutputFrame(old, end, &endHeard) &&
                     audio::ChannelOutputFrame(next, 0, &first);
            },
            5)) {
      state.SkipWithError("the style did not change");
      break;
    }
    gapMs += FramesToMs(first > endHeard ? first - endHeard : 0);

    const auto t0 = std::chrono::steady_clock::now();
    engine::StopStyle();
    stopMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    ++runs;
  }
  if (runs > 0) {
    state.counters["change_gap_ms"] = gapMs / runs;
    state.counters["start_to_first_beat_ms"] = startMs / runs;
    state.counters["stop_call_ms"] = stopMs / runs;
  }
  audio::OutputFree();
  audio::FontFree(font);
}
BENCHMARK(BM_ChangeAndStartStop)
    ->Arg(20)
    ->Arg(250)
    ->Arg(1000)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
