// SPDX-License-Identifier: GPL-3.0-or-later
// The count-in file: one or two bars of the style's bar at the current
// tempo, accent and clicks, and the vocal kit's counts when spoken.

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "engine/audio/MidiFile.h"
#include "engine/player/CountIn.h"

namespace ritmello::engine {
namespace {

// An onset's tick and key. The defaulted == lets whole vectors be compared.
struct Heard {
  uint32_t tick;
  int key;
  bool operator==(const Heard&) const = default;
};

// The cases vary bar count, beats per bar, tempo and spoken counts, including a 9-beat bar at 240
// BPM.
TEST(CountInFile, BarsBeatsTempoAndCounts) {
  struct Case {
    int bars, beats;
    uint32_t bpm;
    bool spoken;
  };
  for (const Case c : {Case{1, 4, 120, false}, Case{2, 3, 97, true}, Case{1, 9, 240, true}}) {
    const std::vector<uint8_t> file = CountInFile(c.bars, c.beats, c.bpm, c.spoken);
    audio::MidiSong song;
    ASSERT_EQ(audio::ParseMidiFile(file.data(), file.size(), &song), audio::ErrorCode::Ok);
    ASSERT_EQ(song.division, kCountInTicksPerBeat);
    // It ends exactly where the style's first downbeat goes.
    EXPECT_EQ(song.endTick, static_cast<uint32_t>(c.bars * c.beats) * kCountInTicksPerBeat);
    std::vector<Heard> onsets;
    std::vector<Heard> expected;
    int programs = 0;
    uint32_t tempo = 0;
    for (const audio::MidiEvent& e : song.events) {
      if (e.type == audio::EventType::Tempo) tempo = e.tempo;
      if (e.type == audio::EventType::Program) {
        ++programs;
        EXPECT_EQ(e.data1, kVocalKitProgram);
        EXPECT_EQ(e.channel, 9);
      }
      if (e.type == audio::EventType::Note && e.data2 > 0) {
        EXPECT_EQ(e.channel, 9);
        onsets.push_back({e.tick, e.data1});
      }
    }
    // The tempo is in microseconds per quarter with integer division, so 97 BPM gives 60,000,000 /
    // 97 = 618,556.
    EXPECT_EQ(tempo, 60000000u / c.bpm);
    EXPECT_EQ(programs, c.spoken ? 1 : 0);
    for (int bar = 0; bar < c.bars; ++bar) {
      for (int beat = 0; beat < c.beats; ++beat) {
        // Each beat gets click 34 on the downbeat and 33 otherwise. When spoken, beat b below
        // kSpokenCounts also gets key 96 + b at the same tick.
        const uint32_t at = static_cast<uint32_t>(bar * c.beats + beat) * kCountInTicksPerBeat;
        expected.push_back({at, beat == 0 ? 34 : 33});
        if (c.spoken && beat < kSpokenCounts) expected.push_back({at, 96 + beat});
      }
    }
    // Both lists are sorted by tick, then key, so that events at one tick compare equal in any
    // order.
    std::sort(onsets.begin(), onsets.end(),
              [](const Heard& a, const Heard& b) { return std::pair(a.tick, a.key) < std::pair(b.tick, b.key); });
    std::sort(expected.begin(), expected.end(),
              [](const Heard& a, const Heard& b) { return std::pair(a.tick, a.key) < std::pair(b.tick, b.key); });
    EXPECT_EQ(onsets, expected) << c.bars << " bars of " << c.beats;
  }
}

}  // namespace
}  // namespace ritmello::engine
