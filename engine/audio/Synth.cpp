// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/audio/Synth.h"

#include <fluidsynth.h>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace ritmello::audio {
namespace {

void QuietLog(int, const char*, void*) {}

// FluidSynth writes its own warnings and errors to stderr; we report
// failures through our error codes instead.
void SilenceFluidLog() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int level = FLUID_PANIC; level <= FLUID_DBG; ++level) fluid_set_log_function(level, QuietLog, nullptr);
  });
}

}  // namespace

std::unique_ptr<Synth> Synth::Create(uint32_t sampleRate, bool effects) {
  SilenceFluidLog();
  std::unique_ptr<Synth> s(new Synth());
  s->settings_ = new_fluid_settings();
  if (!s->settings_) return nullptr;
  fluid_settings_setnum(s->settings_, "synth.sample-rate", sampleRate);
  fluid_settings_setint(s->settings_, "synth.threadsafe-api", 0);
  fluid_settings_setint(s->settings_, "synth.reverb.active", effects ? 1 : 0);
  fluid_settings_setint(s->settings_, "synth.chorus.active", effects ? 1 : 0);
  fluid_settings_setint(s->settings_, "synth.polyphony", 256);
  fluid_settings_setint(s->settings_, "synth.cpu-cores", 1);
  fluid_settings_setnum(s->settings_, "synth.gain", kSynthBaseGain);
  // Each MIDI channel renders into an audio channel of its own, so that the
  // click channels can be taken apart from the drums.
  fluid_settings_setint(s->settings_, "synth.audio-channels", 16);
  fluid_settings_setint(s->settings_, "synth.audio-groups", 16);
  s->synth_ = new_fluid_synth(s->settings_);
  if (!s->synth_) return nullptr;
  for (const uint32_t ch : {kClickChannel, kMonitorClickChannel}) {
    fluid_synth_set_channel_type(s->synth_, static_cast<int>(ch), CHANNEL_TYPE_DRUM);
    fluid_synth_cc(s->synth_, static_cast<int>(ch), 91, 0);
    fluid_synth_cc(s->synth_, static_cast<int>(ch), 93, 0);
  }
  for (uint32_t k = 0; k < 16; ++k) {
    const uint32_t pair = k == kClickChannel ? kClickPair : k == kMonitorClickChannel ? kMonitorClickPair : kDrumsPair;
    s->dry_[2 * k] = s->planar_[2 * pair];
    s->dry_[2 * k + 1] = s->planar_[2 * pair + 1];
  }
  s->fx_[0] = s->planar_[2 * kDrumsPair];
  s->fx_[1] = s->planar_[2 * kDrumsPair + 1];
  std::fill(std::begin(s->ownVolume_), std::end(s->ownVolume_), 100);
  std::fill(std::begin(s->level_), std::end(s->level_), 100);
  s->gain_ = kSynthBaseGain;
  return s;
}

Synth::~Synth() {
  if (synth_) delete_fluid_synth(synth_);
  if (settings_) delete_fluid_settings(settings_);
}

bool Synth::LoadFont(const std::string& path) {
  const int id = fluid_synth_sfload(synth_, path.c_str(), 1);
  if (id == FLUID_FAILED) return false;
  if (fontId_ >= 0) fluid_synth_sfunload(synth_, fontId_, 1);
  fontId_ = id;
  return true;
}

SynthEvent Synth::SendVolume(uint8_t ch) {
  const int value = (ownVolume_[ch] * level_[ch] + 50) / 100;
  fluid_synth_cc(synth_, ch, 7, value);
  return {EventType::Control, 7, static_cast<uint32_t>(value)};
}

namespace {

bool IsClickChannel(uint8_t ch) { return ch == kClickChannel || ch == kMonitorClickChannel; }

bool EffectSend(EventType type, uint32_t param) {
  if (type == EventType::Reverb || type == EventType::Chorus) return true;
  return type == EventType::Control && ((param & 0x7F) == 91 || (param & 0x7F) == 93);
}

// What the click channels take over from the kit channel: all but its notes
// (the main output's click takes its effect sends too, see Apply).
bool KitSetting(EventType type, uint32_t param) {
  switch (type) {
    case EventType::Program:
    case EventType::Volume:
    case EventType::MixLevel:
    case EventType::Pan:
    case EventType::PitchBend:
    case EventType::NotesOff:
    case EventType::SoundOff:
      return true;
    case EventType::Control: {
      const uint32_t cc = param & 0x7F;
      return cc != 91 && cc != 93;
    }
    default:
      return false;
  }
}

}  // namespace

SynthEvent Synth::Apply(uint8_t ch, EventType type, uint32_t param) {
  ch &= 0x0F;
  // The click channels are twins of the kit channel: they take its kit,
  // level and pan. The main output's click sounds exactly as a click on the
  // kit channel would, its effect sends included (their tail joins the
  // drums' effects). The monitor's click stays dry: a send to it is taken
  // and held at nothing, so that no tail of it sounds in the drums. Sent to
  // them straight, only notes, silencing and effect sends count.
  if (IsClickChannel(ch)) {
    if (EffectSend(type, param)) {
      if (ch == kMonitorClickChannel) {
        const uint32_t cc = type == EventType::Reverb ? 91 : type == EventType::Chorus ? 93 : (param & 0x7F);
        return {EventType::Control, cc, (type == EventType::Control ? (param >> 8) : param) & 0x7F};
      }
    } else if (type != EventType::Note && type != EventType::NotesOff && type != EventType::SoundOff) {
      return {};
    }
  }
  if (ch == kKitChannel && KitSetting(type, param)) {
    for (const uint32_t click : {kClickChannel, kMonitorClickChannel}) ApplyOne(static_cast<uint8_t>(click), type, param);
  }
  if (ch == kKitChannel && EffectSend(type, param)) ApplyOne(static_cast<uint8_t>(kClickChannel), type, param);
  return ApplyOne(ch, type, param);
}

SynthEvent Synth::ApplyOne(uint8_t ch, EventType type, uint32_t param) {
  const int lo = param & 0x7F;
  const int hi = (param >> 8) & 0x7F;
  switch (type) {
    case EventType::Note:
      if (hi > 0)
        fluid_synth_noteon(synth_, ch, lo, hi);
      else
        fluid_synth_noteoff(synth_, ch, lo);
      return {EventType::Note, static_cast<uint32_t>(lo), static_cast<uint32_t>(hi)};
    case EventType::Program:
      fluid_synth_program_change(synth_, ch, lo);
      return {EventType::Program, static_cast<uint32_t>(lo), 0};
    case EventType::Control:
      if (lo == 7) return ApplyOne(ch, EventType::Volume, static_cast<uint32_t>(hi));
      fluid_synth_cc(synth_, ch, lo, hi);
      return {EventType::Control, static_cast<uint32_t>(lo), static_cast<uint32_t>(hi)};
    case EventType::Reverb:
    case EventType::Chorus:
    case EventType::Pan: {
      const int cc = type == EventType::Reverb ? 91 : type == EventType::Chorus ? 93 : 10;
      fluid_synth_cc(synth_, ch, cc, lo);
      return {EventType::Control, static_cast<uint32_t>(cc), static_cast<uint32_t>(lo)};
    }
    case EventType::Volume:
      ownVolume_[ch] = static_cast<uint8_t>(lo);
      return SendVolume(ch);
    case EventType::MixLevel:
      level_[ch] = static_cast<uint8_t>(std::min<uint32_t>(param, 100));
      return SendVolume(ch);
    case EventType::PitchBend: {
      const int bend = static_cast<int>(std::min<uint32_t>(param, 16383));
      fluid_synth_pitch_bend(synth_, ch, bend);
      return {EventType::PitchBend, static_cast<uint32_t>(bend), 0};
    }
    case EventType::ChanPressure:
      fluid_synth_channel_pressure(synth_, ch, lo);
      return {EventType::ChanPressure, static_cast<uint32_t>(lo), 0};
    case EventType::KeyPressure:
      fluid_synth_key_pressure(synth_, ch, lo, hi);
      return {EventType::KeyPressure, static_cast<uint32_t>(lo), static_cast<uint32_t>(hi)};
    case EventType::NotesOff:
      fluid_synth_all_notes_off(synth_, ch);
      return {EventType::NotesOff, 0, 0};
    case EventType::SoundOff:
      fluid_synth_all_sounds_off(synth_, ch);
      return {EventType::SoundOff, 0, 0};
    default:
      return {};
  }
}

void Synth::Render(float* out, uint32_t frames) {
  for (uint32_t done = 0; done < frames;) {
    const uint32_t n = std::min(kSynthBlock, frames - done);
    for (float* side : planar_) std::fill(side, side + n, 0.0f);
    fluid_synth_process(synth_, static_cast<int>(n), 2, fx_, 32, dry_);
    float* o = out + size_t{done} * kFrameFloats;
    for (uint32_t i = 0; i < n; ++i) {
      for (uint32_t k = 0; k < kFrameFloats; ++k) o[i * kFrameFloats + k] = planar_[k][i];
    }
    done += n;
  }
}

void Synth::SetEffects(bool on) {
  fluid_synth_reverb_on(synth_, -1, on ? 1 : 0);
  fluid_synth_chorus_on(synth_, -1, on ? 1 : 0);
}

void Synth::ReleaseAll() { fluid_synth_all_notes_off(synth_, -1); }
void Synth::SilenceAll() { fluid_synth_all_sounds_off(synth_, -1); }

void Synth::SetGain(float gain) {
  if (gain == gain_) return;
  gain_ = gain;
  fluid_synth_set_gain(synth_, gain);
}

int Synth::ActiveVoices() const { return fluid_synth_get_active_voice_count(synth_); }

}  // namespace ritmello::audio

// Debian's FluidSynth is built with OpenMP and opens a parallel region on
// every render call. With one thread libgomp allocates and frees a team
// for each region (malloc, and with it an arena lock, on the mixing
// thread). Our synthesizers run on one core, where a region is exactly a
// plain call of its body; libgomp runs the constructs inside it as a team
// of one. Defined here, in the program, it takes the place of libgomp's.
extern "C" void GOMP_parallel(void (*fn)(void*), void* data, unsigned, unsigned) { fn(data); }
