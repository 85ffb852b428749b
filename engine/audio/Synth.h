// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One FluidSynth synthesizer per stream. Created and given its font off the
// mixing thread; afterwards only the mixing thread calls it (the API is
// opened without FluidSynth's own lock).

#include <cstdint>
#include <memory>
#include <string>

#include "engine/audio/AudioLayer.h"

typedef struct _fluid_synth_t fluid_synth_t;
typedef struct _fluid_hashtable_t fluid_settings_t;

namespace ritmello::audio {

inline constexpr uint32_t kSynthBlock = 64;  // FluidSynth's block; events land on its edges
// A rendered frame: three stereo pairs side by side, the drums (every
// channel but the two click channels, with the reverb and chorus), the click
// channel's and the monitor click channel's (see AudioLayer.h).
inline constexpr uint32_t kPairs = 3;
inline constexpr uint32_t kFrameFloats = 2 * kPairs;
inline constexpr uint32_t kDrumsPair = 0;
inline constexpr uint32_t kClickPair = 1;
inline constexpr uint32_t kMonitorClickPair = 2;
// Level of every synthesizer before the font volume (0.5 .. 2.0). At volume
// 1.0 the loudest moment of any built-in style (a fill over the groove with
// PERCS, an END hit) peaks below -1 dBFS; a plain groove sits some 6 to 12 dB
// lower. Higher font volumes meet the output's soft knee (OutputSafety.h).
inline constexpr float kSynthBaseGain = 0.4f;

// What the synthesizer was actually sent, as the event tap reports it.
struct SynthEvent {
  EventType type = EventType::None;  // Note, Program, Control, PitchBend, ...
  uint32_t data1 = 0;
  uint32_t data2 = 0;
};

class Synth {
 public:
  // Stream stopped / any control thread.
  static std::unique_ptr<Synth> Create(uint32_t sampleRate, bool effects);
  ~Synth();
  Synth(const Synth&) = delete;
  Synth& operator=(const Synth&) = delete;
  // Replaces the font; false when FluidSynth refuses it. Stream stopped.
  bool LoadFont(const std::string& path);
  bool HasFont() const { return fontId_ >= 0; }
  // Reverb and chorus processing on or off. Stream stopped.
  void SetEffects(bool on);

  // Mixing thread from here on.
  // Channel events (not Tempo). MixLevel and Volume are combined into the
  // channel volume controller: own volume * level / 100.
  SynthEvent Apply(uint8_t channel, EventType type, uint32_t param);
  // `frames` frames of kFrameFloats floats each (the three pairs).
  void Render(float* frames6, uint32_t frames);
  void ReleaseAll();  // every note off, tails ring
  void SilenceAll();  // every sound off at once
  void SetGain(float gain);
  int ActiveVoices() const;

 private:
  Synth() = default;
  SynthEvent SendVolume(uint8_t channel);
  SynthEvent ApplyOne(uint8_t channel, EventType type, uint32_t param);

  fluid_settings_t* settings_ = nullptr;
  fluid_synth_t* synth_ = nullptr;
  int fontId_ = -1;
  float gain_ = -1.0f;
  uint8_t ownVolume_[16];
  uint8_t level_[16];
  // Planar buffers of one block, one per pair side; fluid_synth_process adds
  // each channel's sound into the pair it belongs to.
  float planar_[kFrameFloats][kSynthBlock];
  float* dry_[32];  // audio channel k (MIDI channel k): dry_[2k], dry_[2k + 1]
  float* fx_[2];    // reverb and chorus: into the drums pair
};

}  // namespace ritmello::audio
