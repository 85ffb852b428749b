// SPDX-License-Identifier: GPL-3.0-or-later
// Loading a style: the catalogue entry, the file, its time signature and the
// syncs that drive sections, beats and tempo.

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>

#include "engine/audio/AudioLayer.h"
#include "engine/player/CountIn.h"
#include "library/ProgramFolder.h"
#include "engine/player/DrumParts.h"
#include "engine/player/GuiUpdates.h"
#include "engine/player/Heard.h"
#include "engine/player/LibraryLink.h"
#include "engine/player/Player.h"
#include "engine/player/PlayerCallbacks.h"
#include "engine/player/StyleLoad.h"
#include "library/AppSettings.h"
#include "services/log/DiagnosticLog.h"

namespace ritmello::engine {

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;
constexpr uint32_t kMaxPatternBeats = 61;  // what the sync table holds

PlayerStateRecord& S() { return PlayerState; }

std::string& FolderSetting() {
  static std::string folder;
  return folder;
}

StreamCreatedHook g_streamHook = nullptr;
void* g_streamHookUser = nullptr;

// Whole number before the '/' ("8/4 24 8" gives 8); 0 when there is none.
uint32_t Numerator(const std::string& timeSig) {
  uint32_t n = 0;
  for (char c : timeSig) {
    if (c < '0' || c > '9') break;
    n = n * 10 + static_cast<uint32_t>(c - '0');
    if (n > 100000) break;
  }
  return n;
}

uint32_t Denominator(const std::string& timeSig) {
  const auto slash = timeSig.find('/');
  return slash == std::string::npos ? 0 : Numerator(timeSig.substr(slash + 1));
}

void* BeatTag(uint32_t k) { return reinterpret_cast<void*>(static_cast<uintptr_t>(k)); }

// The syncs of the stream being prepared. Only the GUI thread loads, so the
// table has one writer.
void AddSync(uint32_t stream, uint32_t type, uint64_t param, audio::SyncProc proc,
             void* user = nullptr) {
  const uint8_t count = S().SyncCount.load(kRelaxed);
  if (count >= kMaxSyncs) return;
  const audio::Handle sync = audio::ChannelSetSync(stream, type, param, proc, user);
  if (sync == 0) {
    LogUInt("Sync refused, error", static_cast<uint32_t>(audio::LastError()));
    return;
  }
  S().SyncHandles[count].store(sync, kRelaxed);
  S().SyncCount.store(static_cast<uint8_t>(count + 1), kRelaxed);
}

// The order is part of the behaviour: syncs at one tick run in the order set.
void SetSyncs(uint32_t stream, uint32_t beats, uint32_t tpb, uint32_t numerator) {
  using namespace audio;
  const uint64_t t = tpb;
  for (int i = 0; i < kMaxSyncs; ++i) S().SyncHandles[i].store(0, kRelaxed);
  S().SyncCount.store(0, kRelaxed);
  AddSync(stream, kSyncTick | kSyncMixTime, 0, &OnPatternStartMix);
  AddSync(stream, kSyncTick, 0, &OnPatternStartPlay);
  AddSync(stream, kSyncEvent | kSyncMixTime, static_cast<uint64_t>(EventType::Tempo),
          &OnTempoEventMix);
  AddSync(stream, kSyncEvent | kSyncMixTime, 0, &OnMidiEventMix);
  AddSync(stream, kSyncTick, beats * t, &OnPatternEndPlay);
  AddSync(stream, kSyncTick | kSyncMixTime, 1, &OnFirstTickMix);
  for (uint32_t k = 1; k < beats; ++k) {
    AddSync(stream, kSyncTick | kSyncMixTime, k * t, &OnBeatMix, BeatTag(k));
    AddSync(stream, kSyncTick, k * t, &OnBeatPlay, BeatTag(k));
  }
  if (numerator > 0 && beats >= 2 * numerator) {
    AddSync(stream, kSyncTick | kSyncMixTime, beats * t / 2, &OnHalfPatternMix);
    AddSync(stream, kSyncTick, beats * t / 2, &OnHalfPatternPlay);
  }
}

// Only channel 9 and the clicks may be heard: the section channels are
// re-sent there by OnMidiEventMix, so their own notes are kept silent
// whatever the font. The click channels take their level from channel 9.
void SilenceFileChannels(uint32_t stream) {
  for (uint32_t ch = 0; ch < 16; ++ch) {
    if (ch == kDrumChannel || ch == audio::kClickChannel || ch == audio::kMonitorClickChannel) continue;
    audio::StreamEvent(stream, ch, audio::EventType::MixLevel, 0);
  }
}

void DropStream() {
  const uint32_t stream = S().StreamHandle.exchange(0, kRelaxed);
  if (stream != 0) audio::StreamFree(stream);
  S().SyncCount.store(0, kRelaxed);
}

// A style stream ready to play, not yet the current one.
struct Prepared {
  uint32_t stream = 0;
  uint32_t beats = 4;
  uint32_t num = 0;
  uint32_t den = 0;
  bool hasTimeSig = false;
  bool twoBar = false;
  uint32_t halfBeat = 0;
};

// Creates the stream of a style file at the stored volume, reads its time
// signature and sets its syncs. stream 0: missing or refused.
Prepared PrepareStream(const std::string& fileName, int32_t ticksPerBeat, uint32_t numerator,
                       float levelFactor) {
  Prepared p;
  const std::string path = StyleFilePath(fileName);
  const audio::Handle stream = audio::StreamCreateFile(path, StyleStreamFlags(EffectsMode()));
  const int32_t error = audio::LastError();
  LogUInt("BAssMidi_streamCreatefile " + path, stream);
  LogUInt("BassMidi Error", static_cast<uint32_t>(error));
  if (stream == 0) return p;
  // Every new stream plays at the stored volume and its song's level.
  audio::ChannelSetVolume(stream, static_cast<float>(library::VolumeUsed()) / 100.0f * levelFactor);

  std::string mark;
  if (audio::StreamGetTimeSigMark(stream, 0, &mark)) {
    const uint32_t beats = Numerator(mark);
    LogUInt("Midi misures HERE", beats);
    // The sync table holds 1 to 61 beats; anything else would overflow it.
    if (beats == 0 || beats > kMaxPatternBeats || ticksPerBeat <= 0) {
      LogTagged("Style refused", path + ": its time signature \"" + mark +
                                     "\" or resolution is outside 1 to 61 beats");
      audio::StreamFree(stream);
      return p;
    }
    p.hasTimeSig = true;
    p.beats = beats;
    p.num = beats;
    p.den = Denominator(mark);
  } else if (ticksPerBeat <= 0) {
    LogTagged("Style refused", path + ": resolution below 1");
    audio::StreamFree(stream);
    return p;
  }
  SilenceFileChannels(stream);
  SetSyncs(stream, p.beats, static_cast<uint32_t>(ticksPerBeat), numerator);
  p.twoBar = p.beats > numerator;
  if (numerator > 0 && p.beats >= 2 * numerator) p.halfBeat = p.beats / 2;
  p.stream = stream;
  if (g_streamHook != nullptr) g_streamHook(stream, g_streamHookUser);
  return p;
}

// The pattern fields of a prepared stream become the current ones.
void InstallPattern(const Prepared& p) {
  if (p.hasTimeSig) {
    S().PatternTimeSigNum.store(p.num, kRelaxed);
    S().PatternTimeSigDen.store(p.den, kRelaxed);
  }
  S().PatternBeats.store(p.beats, kRelaxed);
  S().TwoBarPattern.store(p.twoBar, kRelaxed);
  S().HalfPatternBeat.store(p.halfBeat, kRelaxed);
}

void ResetPartSwitches() {
  if (!S().HoldDrumParts.load(kRelaxed)) {
    for (int i = 0; i < 7; ++i) S().PartMuted[i].store(false, kRelaxed);
  }
}

// Waits for a copy of the next style's fields in progress (the mixer's is a
// few dozen stores). GUI thread.
uint32_t SettledNext() {
  uint32_t next = S().NextStreamHandle.load();
  while (next == kAdopting) {
    std::this_thread::yield();
    next = S().NextStreamHandle.load();
  }
  return next;
}

// The waiting change is done with: its stream is freed. GUI thread.
void DropNext() {
  const uint32_t next = SettledNext();
  if (next == 0) return;
  uint32_t expected = next;
  if (S().NextStreamHandle.compare_exchange_strong(expected, 0)) audio::StreamFree(next);
}

// The tempo a load sets, 0 to keep the current one. A song sets its own
// tempo whatever the lock was; without one of its own it keeps the tempo
// when it locks it, and plays the style's otherwise. Without a song the lock
// keeps the tempo.
int32_t ChosenTempo(int32_t styleTempo) {
  const int32_t songLock = S().PendingSongLock.load(kRelaxed);
  if (songLock < 0) return S().TempoLock.load(kRelaxed) ? 0 : styleTempo;
  const int32_t songTempo = S().PendingSongTempo.load(kRelaxed);
  if (songTempo > 0) return songTempo;
  return songLock == 1 ? 0 : styleTempo;
}

}  // namespace

void CancelStyleChange() { DropNext(); }

namespace {
// The style (bank, index) with the song values set just before.
void ApplyChosenStyle(int32_t bank, int32_t index);
}  // namespace

void AdoptWaitingChange() {
  const uint32_t next = SettledNext();
  if (next == 0) return;
  const uint32_t old = S().StreamHandle.load(kRelaxed);
  if (AdoptNextStream(next, GuiRoute::Direct) && old != 0 && old != next) audio::StreamFree(old);
}

uint32_t ReopenLoadedStyle() {
  const int32_t cell = S().LoadedCell.load(kRelaxed);
  if (cell < 0) return 0;
  const EntryInfo entry = CatalogueEntry(cell / 64, cell % 64);
  return PrepareStream(entry.fileName, entry.ticksPerBeat, Numerator(entry.timeSig),
                       S().LevelFactor.load(kRelaxed))
      .stream;
}

uint32_t StyleStreamFlags(int32_t effectsMode) {
  // The style drives the MIDI clock out and plays the drums out (each queued
  // only while taken).
  uint32_t flags = audio::kLoop | audio::kNoSysReset | audio::kDecayEnd | audio::kDecaySeek | audio::kClockOut |
                   audio::kDrumsOut;
  if (effectsMode == 0) flags |= audio::kNoFx;
  return flags;
}

void SetStreamCreatedHook(StreamCreatedHook hook, void* user) {
  g_streamHook = hook;
  g_streamHookUser = user;
}

void SetStyleFolder(const std::string& folder) { FolderSetting() = folder; }

std::string StyleFolder() {
  return FolderSetting().empty() ? library::ProgramDataFolder() + "styles/" : FolderSetting();
}

std::string StyleFilePath(const std::string& fileName) {
  std::string name = fileName;
  for (size_t at = name.find(".mid"); at != std::string::npos; at = name.find(".mid", at + 5)) {
    name.replace(at, 4, ".wsty");
  }
  return StyleFolder() + name;
}

// A momentary underrun (stalled, 2) is still playing; a stream whose end has
// been heard only rings out and is stopped for the musician, unless the
// style chained after it plays on (it is being adopted, or not yet).
int32_t StreamActivity() {
  if (CountInRunning()) return 1;
  const uint32_t stream = S().StreamHandle.load(kRelaxed);
  if (stream == 0 || stream == kAdopting) return 0;
  if (audio::ChannelIsActive(stream) != 0 && !audio::ChannelEndHeard(stream)) return 1;
  const uint32_t next = S().NextStreamHandle.load();
  if (next == kAdopting) return 1;
  return next != 0 && audio::ChannelIsActive(next) != 0 ? 1 : 0;
}

bool LoadStyleFile(const std::string& fileName, int32_t ticksPerBeat, uint32_t numerator) {
  S().PatternBeats.store(4, kRelaxed);
  S().TwoBarPattern.store(false, kRelaxed);
  S().HalfPatternBeat.store(0, kRelaxed);
  S().MainSection.store(0, kRelaxed);
  // The display shows the new style's own start: no beat counted yet, and
  // the kit its file chooses first (the stream sets it again as it plays).
  S().BeatCount.store(0, kRelaxed);
  S().BarBeat.store(0, kRelaxed);
  ClearHeard();
  DropNext();
  DropStream();
  const Prepared p = PrepareStream(fileName, ticksPerBeat, numerator, S().LevelFactor.load(kRelaxed));
  S().KitProgram.store(p.stream == 0 ? -1 : audio::StreamGetFirstProgram(p.stream, 0), kRelaxed);
  if (p.stream == 0) return false;
  S().StreamHandle.store(p.stream, kRelaxed);
  InstallPattern(p);
  ResetPartSwitches();
  return true;
}

void LoadCurrentStyle(GuiRoute route) {
  // This load is the latest choice: a change still waiting for a pattern end
  // is done with.
  S().StyleChangeRequest.store(false, kRelaxed);
  S().StyleChangePending.store(false, kRelaxed);
  const int32_t bank = S().CurBank.load(kRelaxed);
  const int32_t index = S().CurStyle.load(kRelaxed);
  const EntryInfo entry = CatalogueEntry(bank, index);
  S().StyleFamily.store(entry.family, kRelaxed);
  S().TicksPerBeat.store(entry.ticksPerBeat, kRelaxed);
  S().LoadedCell.store(bank * 64 + index, kRelaxed);
  S().LevelFactor.store(S().PendingLevelFactor.load(kRelaxed), kRelaxed);

  LoadStyleFile(entry.fileName, entry.ticksPerBeat, Numerator(entry.timeSig));
  Log("dopo di init");

  const int32_t userBank = S().PendingUserBank.load(kRelaxed);
  const bool slotCurrent = userBank >= 0;
  const int32_t tempo = ChosenTempo(slotCurrent ? S().PendingSlotTempo.load(kRelaxed) : entry.tempo);
  if (tempo > 0) SetTempo(static_cast<uint32_t>(tempo));
  if (const int32_t lock = S().PendingSongLock.load(kRelaxed); lock >= 0) {
    S().TempoLock.store(lock == 1, kRelaxed);
    S().MainSection.store(S().PendingSongSection.load(kRelaxed), kRelaxed);
  }
  if (slotCurrent && !S().HoldDrumParts.load(kRelaxed)) {
    for (int i = 0; i < kPartGroups; ++i) {
      S().PartMuted[i].store(S().PendingSlotMuted[i].load(kRelaxed), kRelaxed);
    }
  }
  ApplyMetronomeSections(entry.isMetronome);

  GuiUpdate update;
  update.family = bank;
  update.index = index;
  update.userBank = userBank;
  update.userSlot = S().PendingUserSlot.load(kRelaxed);
  update.isMetronome = entry.isMetronome;
  DeliverGuiUpdate(update, route);
}

bool AdoptNextStream(uint32_t stream, GuiRoute route) {
  uint32_t expected = stream;
  if (stream == 0 || !S().NextStreamHandle.compare_exchange_strong(expected, kAdopting)) return false;
  S().StyleChangeRequest.store(false, kRelaxed);
  S().StyleChangePending.store(false, kRelaxed);
  Prepared p;
  p.stream = stream;
  p.beats = S().NextPatternBeats.load(kRelaxed);
  p.num = S().NextTimeSigNum.load(kRelaxed);
  p.den = S().NextTimeSigDen.load(kRelaxed);
  p.hasTimeSig = p.num != 0;
  p.twoBar = S().NextTwoBarPattern.load(kRelaxed);
  p.halfBeat = S().NextHalfPatternBeat.load(kRelaxed);
  InstallPattern(p);
  S().MainSection.store(S().NextMainSection.load(kRelaxed), kRelaxed);
  S().LevelFactor.store(S().NextLevelFactor.load(kRelaxed), kRelaxed);
  S().StyleFamily.store(S().NextFamily.load(kRelaxed), kRelaxed);
  S().TicksPerBeat.store(S().NextTicksPerBeat.load(kRelaxed), kRelaxed);
  const int32_t cell = S().NextCell.load(kRelaxed);
  S().LoadedCell.store(cell, kRelaxed);
  ResetPartSwitches();
  if (S().NextSetsParts.load(kRelaxed)) {
    for (int i = 0; i < kPartGroups; ++i) S().PartMuted[i].store(S().NextPartMuted[i].load(kRelaxed), kRelaxed);
  }
  const bool metronome = S().NextIsMetronome.load(kRelaxed);
  ApplyMetronomeSections(metronome);
  S().StreamHandle.store(stream, kRelaxed);
  const int32_t tempo = S().NextTempo.load(kRelaxed);
  SetTempo(tempo > 0 ? static_cast<uint32_t>(tempo) : S().Bpm.load(kRelaxed));
  if (const int32_t lock = S().NextTempoLock.load(kRelaxed); lock >= 0) S().TempoLock.store(lock == 1, kRelaxed);
  S().NextStreamHandle.store(0);

  GuiUpdate update;
  update.family = cell / 64;
  update.index = cell % 64;
  update.userBank = S().NextUserBank.load(kRelaxed);
  update.userSlot = S().NextUserSlot.load(kRelaxed);
  update.isMetronome = metronome;
  DeliverGuiUpdate(update, route);
  return true;
}

// A style chosen while playing: its stream is made now (a spare synthesizer
// makes this quick) and chained to start where the current stream ends; the
// beat boundary switches the current stream's loop off, and the mixer starts
// the new one at that exact frame.
void ScheduleStyleChange() {
  // The waiting stream first: if the mixer adopts it in between, `current`
  // is that stream and the unchain below finds nothing to take back.
  const uint32_t waiting = SettledNext();
  uint32_t current = S().StreamHandle.load();
  if (waiting != 0) {
    // Only the last choice loads: a change not started yet is replaced; one
    // that has just started becomes the current style first.
    const audio::Handle armed = audio::ChannelUnchain(current);
    if (armed == waiting) {
      DropNext();
    } else {
      AdoptNextStream(waiting, GuiRoute::Direct);
      current = S().StreamHandle.load(kRelaxed);
    }
  }
  const int32_t bank = S().CurBank.load(kRelaxed);
  const int32_t index = S().CurStyle.load(kRelaxed);
  const EntryInfo entry = CatalogueEntry(bank, index);
  const float level = S().PendingLevelFactor.load(kRelaxed);
  const Prepared p = PrepareStream(entry.fileName, entry.ticksPerBeat, Numerator(entry.timeSig), level);
  Log("dopo di init");
  if (p.stream == 0) {
    // Nothing to change to: the current style plays on.
    S().StyleChangeRequest.store(false, kRelaxed);
    return;
  }
  const int32_t userBank = S().PendingUserBank.load(kRelaxed);
  const bool slotCurrent = userBank >= 0;
  S().NextPatternBeats.store(p.beats, kRelaxed);
  S().NextTimeSigNum.store(p.hasTimeSig ? p.num : S().PatternTimeSigNum.load(kRelaxed), kRelaxed);
  S().NextTimeSigDen.store(p.hasTimeSig ? p.den : S().PatternTimeSigDen.load(kRelaxed), kRelaxed);
  S().NextTwoBarPattern.store(p.twoBar, kRelaxed);
  S().NextHalfPatternBeat.store(p.halfBeat, kRelaxed);
  S().NextCell.store(bank * 64 + index, kRelaxed);
  S().NextFamily.store(entry.family, kRelaxed);
  S().NextTicksPerBeat.store(entry.ticksPerBeat, kRelaxed);
  S().NextTempo.store(ChosenTempo(slotCurrent ? S().PendingSlotTempo.load(kRelaxed) : entry.tempo), kRelaxed);
  const int32_t songLock = S().PendingSongLock.load(kRelaxed);
  S().NextTempoLock.store(songLock, kRelaxed);
  S().NextMainSection.store(songLock >= 0 ? S().PendingSongSection.load(kRelaxed) : 0, kRelaxed);
  S().NextLevelFactor.store(level, kRelaxed);
  S().NextIsMetronome.store(entry.isMetronome, kRelaxed);
  S().NextSetsParts.store(slotCurrent && !S().HoldDrumParts.load(kRelaxed), kRelaxed);
  S().NextUserBank.store(userBank, kRelaxed);
  S().NextUserSlot.store(S().PendingUserSlot.load(kRelaxed), kRelaxed);
  for (int i = 0; i < kPartGroups; ++i) S().NextPartMuted[i].store(S().PendingSlotMuted[i].load(kRelaxed), kRelaxed);
  S().NextStreamHandle.store(p.stream);  // published before the chain makes it startable
  S().StyleChangeRequest.store(true, kRelaxed);
  if (!audio::ChannelChain(current, p.stream, true) || StreamActivity() == 0) {
    // The current stream went away, or its end was heard before the chain
    // was made (nothing of it is left to adopt the new one at): the new
    // style is simply the current one.
    AdoptNextStream(p.stream, GuiRoute::Direct);
  }
}

void ApplyStyle(int32_t bank, int32_t index) {
  S().PendingSongTempo.store(0, kRelaxed);
  S().PendingSongLock.store(-1, kRelaxed);
  S().PendingSongSection.store(0, kRelaxed);
  S().PendingLevelFactor.store(1.0f, kRelaxed);
  S().StartIntroPlays.store(0, kRelaxed);
  ApplyChosenStyle(bank, index);
}

void ApplySong(int32_t bank, int32_t index, const SongValues& song) {
  S().PendingSongTempo.store(std::max(song.tempo, 0), kRelaxed);
  S().PendingSongLock.store(song.tempoLock ? 1 : 0, kRelaxed);
  S().PendingSongSection.store(song.mainSection != 0 ? 1 : 0, kRelaxed);
  S().PendingLevelFactor.store(std::pow(10.0f, static_cast<float>(std::clamp(song.levelDb, -40, 12)) / 20.0f),
                               kRelaxed);
  S().StartIntroPlays.store(std::clamp(song.introPlays, 0, 2), kRelaxed);
  ApplyChosenStyle(bank, index);
}

float SongLevelFactor() { return S().LevelFactor.load(kRelaxed); }

namespace {

void ApplyChosenStyle(int32_t bank, int32_t index) {
  S().CurBank.store(bank, kRelaxed);
  S().CurStyle.store(index, kRelaxed);
  // The slot's values are taken here, on the GUI thread, so that a change
  // adopted on the mixing thread reads only atomics.
  const SlotInfo slot = CurrentUserSlot();
  S().PendingUserBank.store(slot.bank, kRelaxed);
  S().PendingUserSlot.store(slot.slot, kRelaxed);
  S().PendingSlotTempo.store(slot.tempo, kRelaxed);
  for (int i = 0; i < kPartGroups; ++i) S().PendingSlotMuted[i].store(slot.partMuted[i], kRelaxed);

  // A style chosen during a count-in counts in afresh.
  if (CancelCountIn()) {
    LoadCurrentStyle(GuiRoute::Direct);
    StartStyle();
    return;
  }
  if (StreamActivity() == 1) {
    if (S().FadeDirection.load(kRelaxed) < 0) {
      S().FadeDirection.store(0.0f, kRelaxed);
      S().MixLevel.store(100, kRelaxed);
      // The new stream starts at full level (it is sent by the adoption's
      // start of pattern); the old one plays out its last pattern as it is.
    }
    ScheduleStyleChange();
    return;
  }
  LoadCurrentStyle(GuiRoute::Direct);
}

}  // namespace

}  // namespace ritmello::engine
