// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/player/CountIn.h"

#include <atomic>
#include <string>

#include "engine/audio/AudioLayer.h"
#include "engine/player/DrumParts.h"
#include "engine/player/BeatMarks.h"
#include "engine/player/Heard.h"
#include "engine/player/Player.h"
#include "engine/player/PlayerState.h"

namespace ritmello::engine {

namespace {

// The count-in setting in bars, kept in 0..2 by SetCountIn; 0 makes MakeCountIn return 0 so START
// plays the style at once.
std::atomic<int> gBars{0};
std::atomic<bool> gSpoken{false};

class TrackWriter {
 public:
  // Events must come in non-decreasing tick order, since the delta is the unsigned difference from
  // the last event; CountInFile writes each beat's offs 120 ticks after its ons and 360 ticks
  // before the next beat.
  void Event(uint32_t tick, std::initializer_list<uint8_t> bytes) {
    VarLen(tick - now_);
    now_ = tick;
    data_.insert(data_.end(), bytes);
  }
  // Builds a Standard MIDI File of format 0 with one track, with the division set to ticks per
  // beat (480 gives the bytes 0x01 0xE0), and writes the track length as a big-endian 32-bit
  // count.
  std::vector<uint8_t> File() const {
    std::vector<uint8_t> f = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1,
                              static_cast<uint8_t>(kCountInTicksPerBeat >> 8),
                              static_cast<uint8_t>(kCountInTicksPerBeat & 0xFF),
                              'M', 'T', 'r', 'k'};
    const auto n = static_cast<uint32_t>(data_.size());
    for (int shift = 24; shift >= 0; shift -= 8) f.push_back(static_cast<uint8_t>(n >> shift));
    f.insert(f.end(), data_.begin(), data_.end());
    return f;
  }

 private:
  // Writes a MIDI variable-length delta: 7 bits per byte, the high bit set on every byte but the
  // last. For example, 480 gives 0x83 0x60 (3 × 128 + 96).
  void VarLen(uint32_t v) {
    uint8_t bytes[5];
    int n = 0;
    bytes[n++] = v & 0x7F;
    while ((v >>= 7) != 0) bytes[n++] = static_cast<uint8_t>(0x80 | (v & 0x7F));
    while (n > 0) data_.push_back(bytes[--n]);
  }

  std::vector<uint8_t> data_;
  uint32_t now_ = 0;
};

}  // namespace

std::vector<uint8_t> CountInFile(int bars, int beatsPerBar, uint32_t bpm, bool spoken) {
  if (bars < 1) bars = 1;
  if (beatsPerBar < 1) beatsPerBar = 1;
  if (bpm == 0) bpm = 120;
  // Microseconds per quarter for the tempo meta event; 120 bpm gives 500000, written as three
  // big-endian bytes.
  const uint32_t us = 60000000u / bpm;
  constexpr uint8_t kOn = 0x90 | kDrumChannel;
  constexpr uint8_t kProgram = 0xC0 | kDrumChannel;
  constexpr uint32_t kLength = kCountInTicksPerBeat / 4;  // the notes' length
  TrackWriter t;
  t.Event(0, {0xFF, 0x51, 0x03, static_cast<uint8_t>(us >> 16), static_cast<uint8_t>(us >> 8),
              static_cast<uint8_t>(us)});
  // Time-signature meta event with beatsPerBar over a quarter (the denominator is the power of
  // two, 2), whatever the style's beat type.
  t.Event(0, {0xFF, 0x58, 0x04, static_cast<uint8_t>(beatsPerBar), 2, 24, 8});
  // A program change to the vocal kit on the drum channel, at tick 0 before any note, so the
  // spoken keys sound.
  if (spoken) t.Event(0, {kProgram, static_cast<uint8_t>(kVocalKitProgram)});
  for (int bar = 0; bar < bars; ++bar) {
    for (int beat = 0; beat < beatsPerBar; ++beat) {
      const uint32_t at = static_cast<uint32_t>(bar * beatsPerBar + beat) * kCountInTicksPerBeat;
      const auto pulse = static_cast<uint8_t>(beat == 0 ? kAccentKey : kClickKey);
      // Only the first eight beats of a bar get a spoken word, keys 96..103; longer bars count on
      // with clicks alone.
      const bool speak = spoken && beat < kSpokenCounts;
      const auto word = static_cast<uint8_t>(kFirstSpokenKey + beat);
      t.Event(at, {kOn, pulse, 127});
      if (speak) t.Event(at, {kOn, word, 127});
      // Note-offs are note-ons with velocity 0, a quarter of a beat (120 ticks) after the onset.
      t.Event(at + kLength, {kOn, pulse, 0});
      if (speak) t.Event(at + kLength, {kOn, word, 0});
    }
  }
  // The end-of-track event sits at the end of the last bar, so the stream ends where the style's
  // first downbeat goes; for example, 2 bars of 3 give 2880 ticks.
  const auto end = static_cast<uint32_t>(bars * beatsPerBar) * kCountInTicksPerBeat;
  t.Event(end, {0xFF, 0x2F, 0x00});
  return t.File();
}

namespace {

// Non-zero from MakeCountIn until the end is heard or the count-in is cancelled; CountInRunning
// reads only this.
std::atomic<uint32_t> gStream{0};  // the count-in while it runs
// The count-in beat last heard, counted from 1 across bars; 0 when none is running.
std::atomic<int32_t> gBeat{0};
// Bar length and beat type of the running count-in, stored before its syncs are set because the
// beat callbacks read them.
std::atomic<int32_t> gBeatsPerBar{4};
std::atomic<int32_t> gBeatType{4};

PlayerStateRecord& S() { return PlayerState; }

// The display counts along: the beat lights and the position show the
// count-in's beats, bar by bar.
void OnCountInBeatPlay(uint32_t, uint32_t, uint32_t, void* user) {
  // The user pointer carries the zero-based beat k; with 3 beats per bar, k = 4 lights beat 2 of
  // the bar and CountInBeat becomes 5.
  const auto k = static_cast<int32_t>(reinterpret_cast<uintptr_t>(user));
  const int32_t inBar = k % gBeatsPerBar.load(std::memory_order_relaxed) + 1;
  gBeat.store(k + 1, std::memory_order_relaxed);
  S().BeatCount.store(inBar, std::memory_order_relaxed);
  S().BarBeat.store(inBar, std::memory_order_relaxed);
  PublishHeardCountIn(inBar);
  S().BeatFlash.store(true, std::memory_order_relaxed);
}

void OnCountInBeatMix(uint32_t, uint32_t stream, uint32_t, void* user) {
  const auto k = static_cast<int32_t>(reinterpret_cast<uintptr_t>(user));
  const int32_t perBar = gBeatsPerBar.load(std::memory_order_relaxed);
  // Runs at the beat's mix frame and passes MarkCountInBeat the beat in the bar (from 1), the bar
  // length and the beat type.
  MarkCountInBeat(stream, k % perBar + 1, perBar, gBeatType.load(std::memory_order_relaxed));
}

void OnCountInEndPlay(uint32_t, uint32_t stream, uint32_t, void*) {
  // Clears only if gStream still holds this stream. An end from a stream that was already
  // cancelled or replaced then leaves a newer count-in running.
  uint32_t expected = stream;
  if (gStream.compare_exchange_strong(expected, 0)) gBeat.store(0, std::memory_order_relaxed);
}

// Reads the leading decimal digits and stops at the first other character: "6/8" gives 6, and an
// empty string or one starting with no digit gives 0.
int32_t Numerator(const std::string& timeSig) {
  int32_t n = 0;
  for (char c : timeSig) {
    if (c < '0' || c > '9') break;
    n = n * 10 + (c - '0');
  }
  return n;
}

}  // namespace

uint32_t MakeCountIn() {
  const int bars = gBars.load(std::memory_order_relaxed);
  if (bars == 0) return 0;
  // Any earlier count-in is freed first, so at most one count-in stream exists.
  CancelCountIn();
  int32_t beats = Numerator(LoadedStyleTimeSig());
  // A meter that cannot be read, or is outside 1..61 beats, counts in four beats per bar.
  if (beats < 1 || beats > 61) beats = 4;
  const bool spoken = gSpoken.load(std::memory_order_relaxed);
  const std::vector<uint8_t> file = CountInFile(bars, beats, S().Bpm.load(std::memory_order_relaxed), spoken);
  // Its clicks are heard on the drums, so they go out with them (and are
  // muted with them): a module that plays the drums in place of ours counts
  // in too. A spoken count-in stays ours and is always heard: no module has
  // the vocal kit, and its program change would leave the module on a kit
  // the style may never change back.
  const audio::Handle countIn =
      audio::StreamCreateMemory(file.data(), file.size(), audio::kDecayEnd | audio::kCountIn | (spoken ? 0 : audio::kDrumsOut));
  if (countIn == 0) return 0;  // no count-in rather than no start
  gBeatsPerBar.store(beats, std::memory_order_relaxed);
  const std::string sig = LoadedStyleTimeSig();
  const size_t slash = sig.find('/');
  // The beat type is the number after the slash ("6/8" gives 8); no slash, or no digits after it,
  // falls back to 4.
  const int32_t type = slash == std::string::npos ? 0 : Numerator(sig.substr(slash + 1));
  gBeatType.store(type > 0 ? type : 4, std::memory_order_relaxed);
  // Two syncs per beat at tick k × 480: the mix-time one marks the beat as it is mixed, and the
  // play-time one updates the displays when it is heard.
  for (int k = 0; k < bars * beats; ++k) {
    audio::ChannelSetSync(countIn, audio::kSyncTick | audio::kSyncMixTime,
                          static_cast<uint64_t>(k) * kCountInTicksPerBeat, &OnCountInBeatMix,
                          reinterpret_cast<void*>(static_cast<uintptr_t>(k)));
    audio::ChannelSetSync(countIn, audio::kSyncTick, static_cast<uint64_t>(k) * kCountInTicksPerBeat,
                          &OnCountInBeatPlay, reinterpret_cast<void*>(static_cast<uintptr_t>(k)));
  }
  audio::ChannelSetSync(countIn, audio::kSyncEnd, 0, &OnCountInEndPlay, nullptr);
  gBeat.store(0, std::memory_order_relaxed);
  // Published last, after every sync is set, so CountInRunning turns true only for a complete
  // count-in.
  gStream.store(countIn, std::memory_order_relaxed);
  return countIn;
}

void FollowCountIn(uint32_t countIn, uint32_t style) {
  // Chained only once the count-in plays: a stream chained to a stopped one
  // would start at once.
  if (!audio::ChannelChain(countIn, style, true)) {
    // When the chain fails, the count-in is dropped and the style plays straight away, so START
    // still starts it.
    CancelCountIn();
    audio::ChannelPlay(style, false);
  }
}

bool CancelCountIn() {
  // The exchange takes the handle exactly once, so an end callback that runs at the same time
  // finds 0 and changes nothing.
  const uint32_t countIn = gStream.exchange(0);
  gBeat.store(0, std::memory_order_relaxed);
  if (countIn == 0) return false;
  // The style waiting for it stays loaded and stopped.
  audio::ChannelUnchain(countIn);
  audio::StreamFree(countIn);
  return true;
}

bool CountInRunning() { return gStream.load(std::memory_order_relaxed) != 0; }

int32_t CountInBeat() { return gBeat.load(std::memory_order_relaxed); }

void SetCountIn(int bars, bool spoken) {
  // Clamps to 0..2 bars: 5 becomes 2 and -1 becomes 0.
  gBars.store(bars < 0 ? 0 : bars > 2 ? 2 : bars, std::memory_order_relaxed);
  gSpoken.store(spoken, std::memory_order_relaxed);
}

int CountInBars() { return gBars.load(std::memory_order_relaxed); }

}  // namespace ritmello::engine
