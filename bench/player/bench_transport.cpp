// SPDX-License-Identifier: GPL-3.0-or-later
// Transport figures in real time on the "No sound" device (10 ms device
// period), at buffers of 20, 250 and 1000 ms, read from the layer's own
// output clock:
//  - style change while playing: where the new style's tick 0 lands against
//    the old pattern's end frame, and the longest silence around it;
//  - START right after END: from the press to the new pattern's first frame
//    heard;
//  - press-to-decision lead: how far ahead of the heard position the mixer
//    has already decided, seen as the least distance from a FILL press to
//    the first fill note heard.
// Plain main, printing its figures.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>
#include <unistd.h>
#include <vector>

#include "engine/audio/AudioLayer.h"
#include "engine/player/Player.h"
#include "engine/player/PlayerState.h"
#include "library/StyleCatalogue.h"
#include "tests/engine/player/StyleFixture.h"
#include "tests/engine/support/TinySoundFont.h"

namespace {

using namespace ritmello;
using engine::PlayerState;
using namespace std::chrono_literals;

constexpr int kFamily = 15;
constexpr uint32_t kRate = 44100;

struct Record {
  std::vector<float> left = std::vector<float>(size_t{kRate} * 200, 0.0f);
  std::atomic<uint64_t> written{0};
};
Record g_record;

void Capture(const float* out, uint32_t n, uint64_t first, void*) {
  for (uint32_t i = 0; i < n && first + i < g_record.left.size(); ++i) g_record.left[first + i] = out[2 * i];
  g_record.written.store(first + n, std::memory_order_release);
}

uint64_t LongestSilence(uint64_t from, uint64_t to) {
  uint64_t run = 0, longest = 0;
  for (uint64_t f = from; f < to && f < g_record.left.size(); ++f) {
    run = std::fabs(g_record.left[f]) < 1e-4f ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

// Fill notes (key 47 on the drum channel) on the stream timeline.
struct FillNotes {
  std::atomic<uint32_t> stream{0};
  std::atomic<uint64_t> frames[4096];
  std::atomic<uint32_t> count{0};
};
FillNotes g_fills;

void OnTap(const audio::TapEvent& e, void*) {
  if (e.type != audio::EventType::Note || e.channel != 9 || e.data1 != 47 || e.data2 == 0) return;
  const uint32_t i = g_fills.count.load(std::memory_order_relaxed);
  if (i < 4096) {
    g_fills.frames[i].store(e.frame, std::memory_order_relaxed);
    g_fills.count.store(i + 1, std::memory_order_release);
  }
}

void OnStream(uint32_t stream, void*) { audio::StreamSetEventTap(stream, &OnTap, nullptr); }

template <typename Pred>
bool WaitFor(Pred pred, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(200us);
  }
  return true;
}

bool Heard(uint64_t frame) { return g_record.written.load(std::memory_order_acquire) > frame; }
double Ms(double frames) { return 1000.0 * frames / kRate; }

// Style 0: the STANDARD hits once more on its last tick (sound across the
// end); style 1: a plain groove with fills and an END.
void WriteStyles(const std::filesystem::path& dir) {
  testing::SmfWriter smf(0, 480);
  testing::SmfTrack& t = smf.AddTrack();
  t.TimeSig(0, 4, 2).Tempo(0, 500000);
  t.NoteOn(0, 0, 36, 100).NoteOn(480, 0, 36, 100).NoteOn(480, 0, 36, 100).NoteOn(480, 0, 36, 100);
  t.NoteOn(479, 0, 38, 100).EndOfTrack(1);
  const testing::Bytes files[2] = {smf.Build(), testing::StyleFile(testing::StyleSpec{})};
  for (int i = 0; i < 2; ++i) {
    const std::string name = "bt" + std::to_string(i);
    std::ofstream(dir / (name + ".wsty"), std::ios::binary)
        .write(reinterpret_cast<const char*>(files[i].data()), static_cast<std::streamsize>(files[i].size()));
    library::StyleEntry& e = library::StyleCatalogue[kFamily][i];
    library::SetText(e.FileName, std::string_view(name + ".mid"));
    library::SetText(e.TimeSig, std::string_view("4/4"));
    e.Family = kFamily;
    e.Index = static_cast<uint8_t>(i);
    e.Tempo = 240;
    e.TicksPerBeat = 480;
  }
}

void Run(uint32_t bufferMs) {
  engine::ResetPlayerState();
  audio::SetConfig(audio::Config::BufferMs, bufferMs);
  const uint32_t period = std::clamp<uint32_t>(bufferMs / 4, 5, 50);
  audio::SetConfig(audio::Config::UpdatePeriodMs, period);
  if (!audio::OutputInit(audio::kDeviceNoSound, kRate)) {
    std::printf("  no output\n");
    return;
  }
  const audio::Handle font = audio::FontInit(testing::TinySoundFontFile());
  const audio::FontEntry entry{font, -1, 0};
  audio::StreamSetFonts(0, &entry, 1);
  g_record.written.store(0);
  audio::SetOutputProbe(&Capture, nullptr);
  std::mt19937 rng(bufferMs);

  // Style changes, asked at random moments within a pattern.
  int64_t worstLanding = 0;
  uint64_t worstSilence = 0;
  int changes = 0;
  engine::ApplyStyle(kFamily, 0);
  engine::StartStyle();
  for (int i = 0; i < 8; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100 + rng() % 700));
    const uint32_t old = PlayerState.StreamHandle.load();
    engine::ApplyStyle(kFamily, i % 2 == 0 ? 1 : 0);
    const uint32_t next = PlayerState.NextStreamHandle.load();
    uint64_t end = 0, endHeard = 0, start = 0;
    if (!WaitFor(
            [&] {
              return audio::ChannelEndFrame(old, &end) && audio::ChannelOutputFrame(old, end, &endHeard) &&
                     audio::ChannelOutputFrame(next, 0, &start);
            },
            5))
      continue;
    WaitFor([&] { return Heard(start + 2000); }, 5);
    worstLanding = std::max<int64_t>(worstLanding, std::llabs(static_cast<int64_t>(start) - static_cast<int64_t>(endHeard)));
    // Style 0 rings across its end; from style 1 the check starts at the change.
    const uint64_t from = i % 2 == 0 ? start - 8 : start;
    worstSilence = std::max(worstSilence, LongestSilence(from, start + 2000));
    ++changes;
  }
  engine::StopStyle();
  std::printf("  buffer %4u ms (update %2u ms): style change x%d: tick 0 at the old end frame %+lld frames at worst; "
              "longest silence around it %llu frames\n",
              bufferMs, period, changes, static_cast<long long>(worstLanding),
              static_cast<unsigned long long>(worstSilence));

  // START right after END.
  std::vector<double> startMs, startWall;
  int tails = 0;
  for (int i = 0; i < 6; ++i) {
    engine::ApplyStyle(kFamily, 1);
    engine::StartStyle();
    std::this_thread::sleep_for(300ms);
    engine::PressEnd();
    if (!WaitFor([] { return engine::StreamActivity() == 0; }, 6)) continue;
    const uint32_t ended = PlayerState.StreamHandle.load();
    tails += audio::ChannelIsActive(ended) != 0 ? 1 : 0;  // its last notes still ring
    PlayerState.BeatCount.store(0);
    const uint64_t pressed = audio::OutputFramesPlayed();
    const auto t0 = std::chrono::steady_clock::now();
    engine::StartStyle();
    // The pattern's first frame heard: its play-time sync sets BeatCount.
    if (!WaitFor([] { return PlayerState.BeatCount.load() == 1; }, 5)) continue;
    startMs.push_back(Ms(static_cast<double>(audio::OutputFramesPlayed() - pressed)));
    startWall.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    engine::StopStyle();
  }
  std::sort(startMs.begin(), startMs.end());
  std::sort(startWall.begin(), startWall.end());
  if (!startMs.empty())
    std::printf("  buffer %4u ms: START after END (%d of %zu with the tail ringing): first beat heard %.1f ms "
                "(median) / %.1f ms (max) of output clock after the press, %.1f / %.1f ms wall clock\n",
                bufferMs, tails, startMs.size(), startMs[startMs.size() / 2], startMs.back(),
                startWall[startWall.size() / 2], startWall.back());

  // Press-to-decision lead: FILL pressed at random moments; the first fill
  // note heard after each press.
  engine::SetStreamCreatedHook(&OnStream, nullptr);
  engine::ApplyStyle(kFamily, 1);
  engine::SetStreamCreatedHook(nullptr, nullptr);
  const uint32_t stream = PlayerState.StreamHandle.load();
  engine::StartStyle();
  std::vector<double> lead;
  for (int i = 0; i < 16; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300 + rng() % 400));
    const uint32_t before = g_fills.count.load();
    const uint64_t pressed = audio::OutputFramesPlayed();
    engine::PressFill(0);
    if (!WaitFor([&] { return g_fills.count.load() > before; }, 5)) continue;
    uint64_t heard = 0;
    if (!audio::ChannelOutputFrame(stream, g_fills.frames[before].load(), &heard)) continue;
    lead.push_back(Ms(static_cast<double>(heard) - static_cast<double>(pressed)));
  }
  engine::StopStyle();
  std::sort(lead.begin(), lead.end());
  if (!lead.empty())
    std::printf("  buffer %4u ms: FILL press to the fill heard: %.1f ms at least (the mixer's lead), %.1f ms median "
                "(a beat is 250 ms)\n",
                bufferMs, lead.front(), lead[lead.size() / 2]);
  std::printf("  buffer %4u ms: underruns %llu\n", bufferMs,
              static_cast<unsigned long long>(audio::OutputUnderruns()));
  audio::SetOutputProbe(nullptr, nullptr);
  audio::OutputFree();
  audio::FontFree(font);
}

}  // namespace

int main() {
  library::ResetCatalogue(library::StyleCatalogue);
  const auto dir = std::filesystem::temp_directory_path() / ("ritmello-bench-transport-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  engine::SetStyleFolder(dir.string() + "/");
  WriteStyles(dir);
  std::printf("== Transport in real time on device 0, styles at 240 a minute (a pattern is 1 s)\n");
  for (uint32_t buffer : {20u, 250u, 1000u}) Run(buffer);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
