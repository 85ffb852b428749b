// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The player's shared record. The GUI thread, the mixing thread and the
// notification thread meet here without a lock: every field is one byte or
// 32 bits, written and read whole. Controls set request flags; the callback
// that acts on a request clears it.

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

namespace ritmello::engine {

inline constexpr int kMaxSyncs = 128;
inline constexpr int kSectionChannels = 11;  // file channels 0..10
inline constexpr int kPartGroups = 8;        // 0..6 drum groups, 7 stored only
inline constexpr int kTapSlots = 256;
inline constexpr uint32_t kAdopting = 0xFFFFFFFFu;

struct PlayerStateRecord {
  // Handles
  std::atomic<uint32_t> StreamHandle{0};
  std::atomic<uint32_t> FontHandle{0};
  std::array<std::atomic<uint32_t>, kMaxSyncs> SyncHandles{};
  std::atomic<uint8_t> SyncCount{0};

  // Current (or scheduled) style
  std::atomic<int32_t> CurBank{0};
  std::atomic<int32_t> CurStyle{0};
  // The loaded style's catalogue cell (family * 64 + index), -1 before the
  // first load. Name and meter are read from that constant cell, so a reader
  // never sees a text half rewritten by a load on another thread.
  std::atomic<int32_t> LoadedCell{-1};
  std::atomic<int32_t> StyleFamily{0};
  std::atomic<int32_t> TicksPerBeat{0};
  std::atomic<uint32_t> PatternBeats{0};
  // The file's own time signature ("8/4 "), kept as numbers; see
  // PatternTimeSigText(). Both 0 until a file with a time signature loads.
  std::atomic<uint32_t> PatternTimeSigNum{0};
  std::atomic<uint32_t> PatternTimeSigDen{0};
  std::atomic<bool> TwoBarPattern{false};
  // Beat at which the second bar of a two-bar pattern starts (the middle
  // sync), 0 when the pattern has no middle.
  std::atomic<uint32_t> HalfPatternBeat{0};

  // Beat counters (play time)
  std::atomic<int32_t> BeatCount{0};
  std::atomic<int32_t> BarBeat{0};
  std::atomic<bool> BeatFlash{false};

  // Sections
  std::array<std::atomic<bool>, kSectionChannels> ChannelOn{};
  std::atomic<int32_t> MainSection{0};
  std::atomic<bool> FillRequest{false};
  std::atomic<bool> FillReturn{false};
  std::atomic<bool> ReturnToMain{false};
  std::atomic<bool> IntroRequest{false};
  // INTRO plays once more before the return to the main section.
  std::atomic<bool> IntroAgain{false};
  // INTRO plays this many times when START is pressed (a song's intro), 0..2.
  std::atomic<int32_t> StartIntroPlays{0};
  std::atomic<bool> EndRequest{false};
  std::atomic<bool> PercChange{false};
  std::atomic<bool> PercOn{false};
  std::atomic<bool> StyleChangeRequest{false};
  std::atomic<bool> StyleChangePending{false};
  std::atomic<bool> RewindOnStart{false};

  // Drum parts and click
  std::atomic<bool> ClickOn{false};
  std::atomic<bool> HoldDrumParts{false};
  std::array<std::atomic<bool>, kPartGroups> PartMuted{};
  // Program number the style chose for the drum channel, -1 for none ("-").
  // Readers look the name up in the kit table.
  std::atomic<int32_t> KitProgram{-1};

  // Tempo and fade
  std::atomic<int32_t> MixLevel{100};
  // The song's level over the volume setting, as a factor: the current
  // stream's, and the one of the style waiting to start.
  std::atomic<float> LevelFactor{1.0f};
  std::atomic<float> NextLevelFactor{1.0f};
  std::atomic<int32_t> FadeStep{1};
  std::atomic<uint32_t> Bpm{0};
  std::atomic<bool> TempoLock{false};
  std::atomic<float> AccDirection{0.0f};
  std::atomic<int32_t> AccBarCount{0};
  std::atomic<float> FadeDirection{0.0f};
  std::atomic<bool> TempoUpHeld{false};
  std::atomic<bool> TempoDownHeld{false};
  std::atomic<uint32_t> TapCount{0};
  std::array<std::atomic<uint32_t>, kTapSlots> TapTimes{};

  // The style chosen while playing: its stream is loaded at once and chained
  // to start where the current one ends; the mixer adopts it (all of the
  // fields below become the current ones) at its first tick. 0: none.
  // kAdopting while one thread copies the fields.
  std::atomic<uint32_t> NextStreamHandle{0};
  std::atomic<uint32_t> NextPatternBeats{0};
  std::atomic<uint32_t> NextTimeSigNum{0};
  std::atomic<uint32_t> NextTimeSigDen{0};
  std::atomic<bool> NextTwoBarPattern{false};
  std::atomic<uint32_t> NextHalfPatternBeat{0};
  std::atomic<int32_t> NextCell{-1};
  std::atomic<int32_t> NextFamily{0};
  std::atomic<int32_t> NextTicksPerBeat{0};
  std::atomic<int32_t> NextTempo{0};  // 0: keep Bpm (tempo lock)
  std::atomic<int32_t> NextTempoLock{-1};    // a song's lock (0, 1); -1 leaves it
  std::atomic<int32_t> NextMainSection{0};
  std::atomic<bool> NextIsMetronome{false};
  std::atomic<bool> NextSetsParts{false};  // a user-bank slot's part switches apply
  std::atomic<int32_t> NextUserBank{-1};
  std::atomic<int32_t> NextUserSlot{-1};
  std::array<std::atomic<bool>, kPartGroups> NextPartMuted{};

  // Underruns seen by the control tick, for the log.
  std::atomic<uint64_t> UnderrunsSeen{0};
  std::atomic<bool> UnderrunRun{false};
  // The stream and frame of the last accelerando step (one bar heard, one
  // step, also where a fill's return restarts the pattern).
  std::atomic<uint32_t> AccStepStream{0};
  std::atomic<uint64_t> AccStepFrame{~uint64_t{0}};

  // What the GUI thread knew of the user-bank slot when it asked for the
  // current style, so that a change adopted on the mixing thread reads atomics
  // only. PendingUserBank is 0..3, or -1 when the style came from a family.
  std::atomic<int32_t> PendingUserBank{-1};
  std::atomic<int32_t> PendingUserSlot{-1};
  std::atomic<int32_t> PendingSlotTempo{0};
  std::array<std::atomic<bool>, kPartGroups> PendingSlotMuted{};
  // The song the current style came from: its tempo (0 none), lock (-1: no
  // song), start section and level factor.
  std::atomic<int32_t> PendingSongTempo{0};
  std::atomic<int32_t> PendingSongLock{-1};
  std::atomic<int32_t> PendingSongSection{0};
  std::atomic<float> PendingLevelFactor{1.0f};
};

static_assert(std::atomic<uint32_t>::is_always_lock_free);
static_assert(std::atomic<float>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

extern PlayerStateRecord PlayerState;

// Every field back to its value at program start. Tests only, stream stopped.
void ResetPlayerState();

// "n/d " of the loaded file's time signature, empty before the first one.
// Any thread.
std::string PatternTimeSigText();

}  // namespace ritmello::engine
