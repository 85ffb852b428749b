// SPDX-License-Identifier: GPL-3.0-or-later
// Offline soak: a long simulated performance, rendered faster than real time
// with the real styles and drum font, with random presses of every control,
// style changes, tempo moves and part switches. Checked after every step:
//   - no NaN and no full-scale sample;
//   - the tempo stays within 40..300 (an accelerando or ritardando may end
//     one step past its limit, as it is built to);
//   - the drum channel changes its source section (STANDARD, VARIATION,
//     INTRO, END) only across a beat boundary, and a style chosen while
//     playing starts where a pattern ends;
//   - after STOP or an END that has played out, nothing keeps sounding.
//
//   ritmello_soak --minutes M [--seed S] [--font FILE] [--styles DIR]
// Prints a summary; exit 1 at the first failed check (with the seed and the
// minute, to replay it).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/audio/AudioLayer.h"
#include "engine/player/Player.h"
#include "engine/player/PlayerState.h"
#include "library/AppSettings.h"
#include "library/DisplayTables.h"
#include "library/ProgramFolder.h"
#include "library/StyleCatalogue.h"
#include "tools/render/PerformanceScript.h"

namespace {

using namespace ritmello;
using tools::PressKind;

constexpr uint32_t kRate = audio::kDefaultSampleRate;
constexpr uint32_t kBlock = 64;
constexpr uint32_t kControlFrames = kRate / 10;  // the main window's 100 ms timer
// STANDARD, VARIATION, INTRO, END, FILL, PERCS: every channel whose notes
// the player copies to the drum channel.
constexpr int kSourceChannels[] = {0, 1, 4, 6, 8, 10};

uint64_t g_frames = 0;
uint32_t RenderedMillis() { return static_cast<uint32_t>(1000000 + g_frames * 1000 / kRate); }

struct Tap {
  uint64_t frame;
  uint8_t channel;
  uint32_t key, velocity;
};

// What the synthesizer of the current stream receives: section notes and
// their copies on the drum channel.
struct Listener {
  std::vector<Tap> recent;  // section notes of the current frame
  int lastSource = -1;      // section of the last copied note
  uint64_t lastSourceFrame = 0;
  uint64_t lastBoundaryFrame = 0;  // latest block in which a beat boundary passed
  struct Change { uint64_t lastOld, first; int from, to; };
  std::vector<Change> pending;  // checked once the block's position is known
  long sectionChanges = 0;
};
Listener g_listen;

void OnEvent(const audio::TapEvent& e, void*) {
  Listener& l = g_listen;
  if (e.type != audio::EventType::Note || e.data2 == 0) return;
  if (!l.recent.empty() && l.recent.back().frame != e.frame) l.recent.clear();
  if (e.channel != 9) {
    l.recent.push_back({e.frame, e.channel, e.data1, e.data2});
    return;
  }
  // The section the copy came from; a note that two sections share at this
  // frame tells nothing.
  int source = -1, matches = 0;
  for (const Tap& t : l.recent) {
    if (t.key != e.data1 || t.velocity != e.data2) continue;
    for (int c : kSourceChannels) {
      if (t.channel == c) {
        source = c;
        ++matches;
      }
    }
  }
  // The click, a note two channels share at this frame, PERCS laid over,
  // or the fill: it joins from its press, laid over the section, so only
  // the sections it leaves and returns to are compared.
  if (matches != 1 || source == 8 || source == 10) return;
  if (l.lastSource >= 0 && source != l.lastSource) {
    ++l.sectionChanges;
    l.pending.push_back({l.lastSourceFrame, g_frames, l.lastSource, source});
  }
  l.lastSource = source;
  // The tap's frames count from the stream's start; the block being
  // rendered places the note on the output's timeline.
  l.lastSourceFrame = g_frames;
}

void OnStreamCreated(uint32_t stream, void*) {
  audio::StreamSetEventTap(stream, &OnEvent, nullptr);
  g_listen.lastSource = -1;
  g_listen.recent.clear();
}

struct Options {
  double minutes = 3;
  uint32_t seed = 1;
  std::string font, styles;
};

bool ParseArgs(int argc, char** argv, Options* o) {
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--minutes")) o->minutes = std::atof(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--seed")) o->seed = static_cast<uint32_t>(std::strtoul(argv[i + 1], nullptr, 10));
    else if (!std::strcmp(argv[i], "--font")) o->font = argv[i + 1];
    else if (!std::strcmp(argv[i], "--styles")) o->styles = argv[i + 1];
    else return false;
  }
  return (argc % 2) == 1 && o->minutes > 0;
}

// Styles of the catalogue whose file is there to play.
std::vector<std::pair<int, int>> PlayableStyles() {
  std::vector<std::pair<int, int>> cells;
  for (int f = 0; f < 12; ++f)
    for (int i = 0; i < 64; ++i)
      if (library::IsEntryInUse(library::StyleCatalogue[f][i])) cells.push_back({f, i});
  return cells;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseArgs(argc, argv, &o)) {
    std::fprintf(stderr, "usage: ritmello_soak --minutes M [--seed S] [--font FILE] [--styles DIR]\n");
    return 2;
  }
  const std::string data = library::ProgramDataFolder();
  if (o.font.empty()) o.font = data + "sbankdrum.dat";
  engine::SetStyleFolder(o.styles.empty() ? data + "styles/" : o.styles + "/");
  library::LoadCatalogue();
  library::FillKitNames();
  const auto styles = PlayableStyles();
  if (styles.empty() || !audio::OfflineInit(kRate)) return std::fprintf(stderr, "soak: no styles or no output\n"), 1;
  const audio::Handle font = audio::FontInit(o.font);
  if (!font) return std::fprintf(stderr, "soak: cannot use %s\n", o.font.c_str()), 1;
  const audio::FontEntry entry{font, -1, 0};
  audio::StreamSetFonts(0, &entry, 1);
  engine::SetStreamCreatedHook(&OnStreamCreated, nullptr);
  engine::SetMillisClock(&RenderedMillis);
  library::AppSettings.EffectsMode.store(2);

  std::mt19937 rng(o.seed);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
  engine::ApplyStyle(styles[0].first, styles[0].second);

  const uint64_t total = static_cast<uint64_t>(o.minutes * 60 * kRate);
  std::vector<float> block(2 * kBlock);
  uint64_t nextPress = kRate, nextControl = kControlFrames;
  uint64_t quietUntil = 0;  // after a stop: no presses, and silence expected at the end
  uint32_t lastStream = 0, lastTick = 0, lastTpb = 1, lastPattern = 0;
  std::string lateWhere;
  int32_t lastActivity = 0;
  long presses = 0, styleChanges = 0, stops = 0, lateStyleChanges = 0;
  uint32_t lowest = 1000, highest = 0;
  float loudest = 0, tailPeak = 0;
  const auto fail = [&](const std::string& why) {
    std::fprintf(stderr, "soak FAILED (seed %u, minute %.2f): %s\n", o.seed, g_frames / 60.0 / kRate, why.c_str());
    return 1;
  };

  while (g_frames < total) {
    // Presses, at random times a fifth of a second to three seconds apart.
    if (g_frames >= nextPress && g_frames >= quietUntil) {
      tools::ScriptPress p;
      const int roll = pick(100);
      static const PressKind kKinds[] = {
          PressKind::Start, PressKind::Start, PressKind::Stop, PressKind::Intro, PressKind::Std, PressKind::Var,
          PressKind::Fill1, PressKind::Fill2, PressKind::End, PressKind::Percs, PressKind::TempoUp,
          PressKind::TempoDown, PressKind::Lock, PressKind::Acc, PressKind::Rit, PressKind::Fade, PressKind::Click,
          PressKind::Mute, PressKind::Hold, PressKind::Tap};
      if (roll < 8) {
        const auto& cell = styles[pick(static_cast<int>(styles.size()))];
        p.kind = PressKind::Style;
        p.a = cell.first;
        p.b = cell.second;
        ++styleChanges;
      } else if (roll < 12) {
        // A run of taps 0.3 to 1.2 s apart is made one by one below.
        p.kind = PressKind::Tap;
      } else if (roll < 14) {
        library::AppSettings.AccStepBpm.store(1 + pick(8));
        library::AppSettings.AccEveryBars.store(1 + pick(2));
        p.kind = PressKind::Acc;
      } else {
        p.kind = kKinds[pick(static_cast<int>(std::size(kKinds)))];
        p.a = pick(8);
      }
      tools::ApplyPress(p);
      ++presses;
      nextPress = g_frames + (p.kind == PressKind::Tap ? kRate * (3 + pick(10)) / 10 : kRate / 5 + rng() % (3 * kRate));
    }

    audio::RenderOffline(block.data(), kBlock);

    // A beat boundary passed in this block: the stream's next tick moved past
    // a multiple of the beat, or wrapped.
    const uint32_t stream = engine::PlayerState.StreamHandle.load();
    const auto tpb = static_cast<uint32_t>(std::max(1, engine::PlayerState.TicksPerBeat.load()));
    const auto tick = static_cast<uint32_t>(audio::ChannelGetPosition(stream, audio::PosMode::Tick));
    if (stream != lastStream || tick / tpb != lastTick / tpb || tick < lastTick) g_listen.lastBoundaryFrame = g_frames;
    // A section change needs a boundary after the last note of the old
    // section (a note on the boundary itself, in the same block, is already
    // the new beat's). The check sees blocks: old and new notes within one
    // block tell nothing.
    for (const Listener::Change& c : g_listen.pending) {
      if (c.lastOld != c.first && g_listen.lastBoundaryFrame <= c.lastOld)
        return fail("section " + std::to_string(c.from) + " -> " + std::to_string(c.to) + " at frame " +
                    std::to_string(c.first) + " without a beat boundary since frame " + std::to_string(c.lastOld));
    }
    g_listen.pending.clear();
    if (stream != lastStream && lastStream != 0 && lastActivity == 1) {
      // A style chosen while playing: the old pattern had reached its last
      // beat (or had just wrapped to its start).
      if (lastTick > lastTpb && lastTick + lastTpb < lastPattern) {
        ++lateStyleChanges;
        lateWhere += " minute " + std::to_string(g_frames / 60.0 / kRate) + ": tick " + std::to_string(lastTick) +
                     " of " + std::to_string(lastPattern) + ";";
      }
    }
    lastStream = stream;
    lastTick = tick;
    lastTpb = tpb;
    lastPattern = tpb * engine::PlayerState.PatternBeats.load();

    g_frames += kBlock;
    float peak = 0;
    for (float s : block) {
      if (!std::isfinite(s)) return fail("a sample is not a number");
      peak = std::max(peak, std::fabs(s));
    }
    if (peak >= 32767.0f / 32768.0f) return fail("a full-scale sample");
    loudest = std::max(loudest, peak);

    if (g_frames >= nextControl) {
      engine::ControlTick();
      engine::DrainGuiUpdates();
      nextControl += kControlFrames;
    }
    const uint32_t bpm = engine::PlayerState.Bpm.load();
    const uint32_t step = library::AccStepBpmUsed();
    if (bpm + step < 40 || bpm > 300 + step) return fail("tempo " + std::to_string(bpm));
    lowest = std::min(lowest, bpm);
    highest = std::max(highest, bpm);

    // After a stop (STOP, an END played out, a fade-out): four quiet seconds,
    // the last of which must be silent.
    const int32_t activity = engine::StreamActivity();
    if (lastActivity == 1 && activity != 1) {
      ++stops;
      quietUntil = g_frames + 4 * kRate;
      tailPeak = 0;
    }
    lastActivity = activity;
    if (quietUntil > 0 && g_frames + kRate >= quietUntil) tailPeak = std::max(tailPeak, peak);
    if (quietUntil > 0 && g_frames >= quietUntil) {
      if (tailPeak > 0.003f) return fail("still sounding 3 s after a stop (peak " + std::to_string(tailPeak) + ")");
      quietUntil = 0;
    }
  }
  engine::SetStreamCreatedHook(nullptr, nullptr);
  engine::SetMillisClock(nullptr);
  if (const uint32_t s = engine::PlayerState.StreamHandle.load()) audio::StreamFree(s);
  audio::OutputFree();
  audio::FontFree(font);
  std::printf(
      "soak passed: %.1f minutes (seed %u), %ld presses, %ld style changes, %ld section changes, %ld stops; "
      "tempo %u..%u, loudest sample %.3f\n",
      o.minutes, o.seed, presses, styleChanges, g_listen.sectionChanges, stops, lowest, highest, loudest);
  if (lateStyleChanges > 0) return fail(std::to_string(lateStyleChanges) + " style changes away from a pattern end:" + lateWhere);
  return 0;
}
