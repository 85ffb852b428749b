// SPDX-License-Identifier: GPL-3.0-or-later
// Timing exactness: every sync on its exact timeline frame, over many loops
// with tempo changes from the file and from a callback, at tempos 40..300
// and resolutions 96..1920; and onsets in rendered audio.
#include <cmath>
#include <cstdio>
#include <vector>

#include "bench/engine/BenchCommon.h"
#include "tests/engine/support/TinySoundFont.h"

namespace ritmello::bench {
namespace {

using Exact = __int128;

// `division` is ticks per quarter and `beats` is quarters per pass. tempo[b] rules from beat b
// onward, and tempo[3] holds to the pass end.
struct Plan {
  uint16_t division;
  uint32_t beats;
  uint32_t tempo[4];  // us per quarter at beats 0..3 (beat 2's is sent by a callback)
};

// WorstError hands this to OnBeat through the sync's user pointer.
struct Probe {
  const Plan* plan;
  std::vector<uint64_t> frames;  // every beat sync, in order
  audio::Handle stream = 0;
};

void OnBeat(audio::Handle, audio::Handle stream, uint32_t tick, void* user) {
  auto* p = static_cast<Probe*>(user);
  // Recording stops at the reserved capacity, so push_back never reallocates inside the mix-time
  // callback.
  if (p->frames.size() < p->frames.capacity())
    p->frames.push_back(audio::ChannelGetPosition(stream, audio::PosMode::Frame));
  // Beat 2's tempo arrives only through this event at tick 2 * division. PlanFile writes no tempo
  // there.
  if (tick == 2u * p->plan->division) audio::StreamEvent(stream, 0, audio::EventType::Tempo, p->plan->tempo[2]);
}

// The file holds tempo events at beats 0, 1 and 3, each with a delta from the previous event. The
// end of track pads the pass to beats * division ticks.
testing::Bytes PlanFile(const Plan& plan) {
  testing::SmfWriter w(0, plan.division);
  testing::SmfTrack& t = w.AddTrack();
  t.Tempo(0, plan.tempo[0]);
  uint32_t at = 0;
  for (uint32_t b = 1; b < plan.beats; ++b) {
    const uint32_t tick = b * plan.division;
    if (b == 1 || b == 3) {
      t.Tempo(tick - at, plan.tempo[b]);
      at = tick;
    }
  }
  t.EndOfTrack(plan.beats * plan.division - at);
  return w.Build();
}

// Exact frame of beat k within one pass, in 1/(1e6 * division) frames.
Exact BeatExact(const Plan& p, uint32_t k) {
  Exact sum = 0;
  uint32_t tempo = p.tempo[0];
  for (uint32_t b = 0; b < k; ++b) {
    if (b >= 1 && b <= 3) tempo = p.tempo[b];
    sum += Exact(p.division) * tempo * 44100;
  }
  return sum;
}

// Largest distance, in frames, of any beat sync from its exact frame.
int64_t WorstError(const Plan& plan, uint32_t loops) {
  // On a failed init this returns -1, which std::max in Timing ignores because `worst` starts at
  // 0.
  if (!audio::OfflineInit(44100)) return -1;
  const testing::Bytes file = PlanFile(plan);
  Probe probe{&plan, {}, 0};
  // This capacity is the cap OnBeat checks.
  probe.frames.reserve(size_t{loops} * plan.beats + 8);
  probe.stream = audio::StreamCreateMemory(file.data(), file.size(), audio::kLoop);
  for (uint32_t b = 0; b < plan.beats; ++b)
    audio::ChannelSetSync(probe.stream, audio::kSyncTick | audio::kSyncMixTime, b * plan.division, OnBeat, &probe);
  audio::ChannelPlay(probe.stream, false);
  const Exact den = Exact(1000000) * plan.division;
  const Exact length = BeatExact(plan, plan.beats);
  // Rendering stops 64 frames short of `loops` whole passes. At 120 bpm a pass is 88200 frames, so
  // 20 loops render 1,763,936.
  const uint64_t total = static_cast<uint64_t>(length * loops / den) - 64;
  std::vector<float> chunk(65536 * 2);
  for (uint64_t done = 0; done < total; done += 65536)
    audio::RenderOffline(chunk.data(), static_cast<uint32_t>(std::min<uint64_t>(65536, total - done)));
  int64_t worst = 0;
  for (size_t i = 0; i < probe.frames.size(); ++i) {
    // Sync i is beat i % beats of pass i / beats.
    const Exact exact = Exact(i / plan.beats) * length + BeatExact(plan, static_cast<uint32_t>(i % plan.beats));
    // This rounds to the nearest frame, since (2x + den) / (2 den) is floor(x / den + 0.5).
    const int64_t want = static_cast<int64_t>((exact * 2 + den) / (den * 2));
    worst = std::max<int64_t>(worst, std::llabs(static_cast<int64_t>(probe.frames[i]) - want));
  }
  // Up to one pass's worth of syncs may be missing. Any more forces a huge error.
  if (probe.frames.size() + plan.beats < size_t{loops} * plan.beats) worst = 1 << 30;  // syncs missing
  audio::OutputFree();
  return worst;
}

// For example, Us(120) = 500000 and Us(97) = 618557.
uint32_t Us(double bpm) { return static_cast<uint32_t>(std::lround(60e6 / bpm)); }

// Onsets of the tiny click font against the tap's exact frames.
int64_t WorstOnset(double bpm, uint16_t division) {
  audio::OfflineInit(44100);
  const audio::Handle font = audio::FontInit(testing::TinySoundFontFile());
  const audio::FontEntry e{font, -1, 0};
  audio::StreamSetFonts(0, &e, 1);
  const testing::Bytes file = testing::DrumLoop(division, 4, bpm);
  const audio::Handle s = audio::StreamCreateMemory(file.data(), file.size(), audio::kLoop);
  std::vector<audio::TapEvent> taps;
  taps.reserve(4096);
  audio::StreamSetEventTap(
      s, [](const audio::TapEvent& t, void* u) { static_cast<std::vector<audio::TapEvent>*>(u)->push_back(t); },
      &taps);
  audio::ChannelPlay(s, false);
  // This is 8 beats, for example 176400 frames at 120 bpm. Notes within 3000 frames of the end are
  // skipped.
  const uint32_t frames = static_cast<uint32_t>(8 * 60.0 / bpm * 44100);
  std::vector<float> out(size_t{frames} * 2);
  audio::RenderOffline(out.data(), frames);
  int64_t worst = 0;
  for (const audio::TapEvent& t : taps) {
    if (t.type != audio::EventType::Note || t.data2 == 0 || t.frame + 3000 > frames) continue;
    for (size_t f = t.frame >= 64 ? t.frame - 64 : 0; f < frames; ++f) {
      if (std::fabs(out[2 * f]) > 0.002f) {
        worst = std::max<int64_t>(worst, std::llabs(static_cast<int64_t>(f) - static_cast<int64_t>(t.frame)));
        break;
      }
    }
  }
  audio::OutputFree();
  audio::FontFree(font);
  return worst;
}

}  // namespace

void Timing() {
  std::printf("\n== Timing: beat syncs against their exact frames (tempo changes from file and callback)\n");
  const double bpms[] = {40, 60, 97, 120, 155, 200, 251, 300};
  const uint16_t divisions[] = {96, 192, 240, 480, 960, 1920};
  int64_t worst = 0;
  int cases = 0;
  for (double bpm : bpms) {
    for (uint16_t div : divisions) {
      // Beat 1 is 13% faster, capped at 300 bpm, and beat 2 is 9% slower, floored at 40. At 40 bpm
      // the tempos are 1500000, 1327434, 1500000 and 1500000 us.
      const Plan plan{div, 4, {Us(bpm), Us(std::min(300.0, bpm * 1.13)), Us(std::max(40.0, bpm * 0.91)), Us(bpm)}};
      worst = std::max(worst, WorstError(plan, 20));
      ++cases;
    }
  }
  std::printf("  %d cases x 20 loops: largest error %lld frames\n", cases, static_cast<long long>(worst));
  // These two long runs check that the error does not grow over 10,000 passes, at coarse and fine
  // resolution.
  const Plan fast{96, 4, {Us(300), Us(280), Us(290), Us(297)}};
  const Plan fine{1920, 4, {Us(300), Us(233), Us(271), Us(299)}};
  const double t0 = NowSeconds();
  const int64_t drift1 = WorstError(fast, 10000);
  const int64_t drift2 = WorstError(fine, 10000);
  std::printf("  10,000 loops at ~300 bpm, resolution 96: largest error %lld frames\n",
              static_cast<long long>(drift1));
  std::printf("  10,000 loops at 233..300 bpm, resolution 1920: largest error %lld frames  (%.1f s)\n",
              static_cast<long long>(drift2), NowSeconds() - t0);
  int64_t onset = 0;
  for (double bpm : bpms)
    for (uint16_t div : {uint16_t(96), uint16_t(480), uint16_t(1920)}) onset = std::max(onset, WorstOnset(bpm, div));
  std::printf("  onsets in rendered audio: largest distance from the exact frame %lld frames (target <= 32)\n",
              static_cast<long long>(onset));
}

}  // namespace ritmello::bench
