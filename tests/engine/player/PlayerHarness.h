// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Offline harness for the player: an output with no device, the tiny
// SoundFont, style files in a folder of the test's own, catalogue cells that
// name them, a fake millisecond clock, and a record of every event the
// stream's synthesizer receives. Presses at beat positions are made by
// rendering up to that frame, pressing, and rendering on.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/audio/AudioLayer.h"
#include "engine/player/Player.h"
#include "tests/engine/player/PlayerReset.h"
#include "tests/engine/player/StyleFixture.h"

namespace ritmello::testing {

inline constexpr uint32_t kRate = 48000;
// At 120 beats a minute a beat is 24,000 frames, a tick of 480 is 50.
inline constexpr uint64_t kBeatFrames = 24000;
inline constexpr int kFixtureFamily = 15;  // a family with no button

struct Heard {
  uint64_t frame;
  audio::EventType type;
  uint8_t channel;
  uint32_t data1;
  uint32_t data2;
};

class PlayerTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes spec as the style file of catalogue cell (kFixtureFamily, index).
  void AddStyle(int index, const StyleSpec& spec, int tempo = 120,
                const std::string& catalogueTimeSig = "", bool metronome = false);
  void AddStyleBytes(int index, const Bytes& file, const std::string& timeSig,
                     int tempo = 120, int ticksPerBeat = 480);
  // ApplyStyle of the fixture cell while stopped, and the event record on its
  // stream.
  void Load(int index);
  void Record();

  // Renders until `frame` frames of output exist, in blocks of `block`.
  void RenderTo(uint64_t frame, uint32_t block = 480);
  void RenderFor(uint64_t frames, uint32_t block = 480) { RenderTo(rendered_ + frames, block); }
  // Frame where 1-based beat position `beat` of the heard timeline begins at
  // 120 beats a minute (beat 1.5 is the middle of the first beat).
  static uint64_t FrameOf(double beat) { return static_cast<uint64_t>((beat - 1) * kBeatFrames); }
  void RenderToBeat(double beat) { RenderTo(FrameOf(beat)); }

  // Keys re-sent on the drum channel with a velocity, at exactly `frame`,
  // sorted; hats and metronome notes left out unless asked for.
  std::vector<int> DrumKeysAt(uint64_t frame, bool all = false) const;
  // Every note-on heard on the drum channel (or on `channel`).
  std::vector<Heard> DrumNotes(uint32_t channel = 9) const;
  // The tempo in effect at `frame`: the last tempo event at or before it.
  uint32_t TempoAt(uint64_t frame) const;
  std::vector<Heard> Events(audio::EventType type) const;

 public:
  static uint32_t fakeNow_;
  // The event record on one more stream (a stream-created hook calls it).
  void RecordStream(uint32_t stream);

 protected:
  uint64_t rendered_ = 0;
  std::vector<float> audio_;  // interleaved stereo of everything rendered
  std::vector<float> monitor_;  // the same of the monitor output
  bool keepAudio_ = true;     // long runs turn it off
  std::vector<Heard> heard_;
  audio::Handle font_ = 0;
  std::string folder_;
};

}  // namespace ritmello::testing
