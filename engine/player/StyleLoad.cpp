// Loading a style: the catalogue entry, the file, its time signature and the
// syncs that drive sections, beats and tempo.

#include <filesystem>
#include <string>

#include "engine/audio/AudioLayer.h"
#include "library/ProgramFolder.h"
#include "engine/player/DrumParts.h"
#include "engine/player/GuiUpdates.h"
#include "engine/player/LibraryLink.h"
#include "engine/player/Player.h"
#include "engine/player/PlayerCallbacks.h"
#include "engine/player/StyleLoad.h"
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

void RemoveSyncs(uint32_t stream) {
  const uint8_t count = S().SyncCount.load(kRelaxed);
  for (uint8_t i = 0; i < count; ++i) {
    audio::ChannelRemoveSync(stream, S().SyncHandles[i].load(kRelaxed));
    S().SyncHandles[i].store(0, kRelaxed);
  }
  S().SyncCount.store(0, kRelaxed);
}

// The order is part of the behaviour: syncs at one tick run in the order set.
void SetSyncs(uint32_t stream, uint32_t beats, uint32_t tpb, uint32_t numerator) {
  using namespace audio;
  const uint64_t t = tpb;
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

// Only channel 9 may be heard: the section channels are re-sent there by
// OnMidiEventMix, so their own notes are kept silent whatever the font.
void SilenceFileChannels(uint32_t stream) {
  for (uint32_t ch = 0; ch < 16; ++ch) {
    if (ch != kDrumChannel) audio::StreamEvent(stream, ch, audio::EventType::MixLevel, 0);
  }
}

void DropStream() {
  const uint32_t stream = S().StreamHandle.exchange(0, kRelaxed);
  if (stream != 0) audio::StreamFree(stream);
  S().SyncCount.store(0, kRelaxed);
}

}  // namespace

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

int32_t StreamActivity() {
  const uint32_t stream = S().StreamHandle.load(kRelaxed);
  return stream == 0 ? 0 : audio::ChannelIsActive(stream);
}

void OpenStyleStream(const std::string& path) {
  DropStream();
  uint32_t flags = audio::kLoop | audio::kNoSysReset | audio::kDecayEnd | audio::kDecaySeek;
  if (EffectsMode() == 0) flags |= audio::kNoFx;
  const audio::Handle stream = audio::StreamCreateFile(path, flags);
  const int32_t error = audio::LastError();
  S().StreamHandle.store(stream, kRelaxed);
  LogUInt("BAssMidi_streamCreatefile " + path, stream);
  LogUInt("BassMidi Error", static_cast<uint32_t>(error));
  if (stream != 0 && g_streamHook != nullptr) g_streamHook(stream, g_streamHookUser);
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

  const std::string path = StyleFilePath(fileName);
  OpenStyleStream(path);
  const uint32_t stream = S().StreamHandle.load(kRelaxed);
  S().KitProgram.store(stream == 0 ? -1 : audio::StreamGetFirstProgram(stream, 0), kRelaxed);
  if (stream == 0) return false;

  std::string mark;
  if (audio::StreamGetTimeSigMark(stream, 0, &mark)) {
    const uint32_t beats = Numerator(mark);
    LogUInt("Midi misures HERE", beats);
    // The sync table holds 1 to 61 beats; anything else would overflow it.
    if (beats == 0 || beats > kMaxPatternBeats || ticksPerBeat <= 0) {
      LogTagged("Style refused", path + ": its time signature \"" + mark +
                                     "\" or resolution is outside 1 to 61 beats");
      DropStream();
      return false;
    }
    S().PatternTimeSigNum.store(beats, kRelaxed);
    S().PatternTimeSigDen.store(Denominator(mark), kRelaxed);
    S().PatternBeats.store(beats, kRelaxed);
  } else if (ticksPerBeat <= 0) {
    LogTagged("Style refused", path + ": resolution below 1");
    DropStream();
    return false;
  }

  if (!S().HoldDrumParts.load(kRelaxed)) {
    for (int i = 0; i < 7; ++i) S().PartMuted[i].store(false, kRelaxed);
  }
  SilenceFileChannels(stream);
  RemoveSyncs(stream);
  const uint32_t beats = S().PatternBeats.load(kRelaxed);
  SetSyncs(stream, beats, static_cast<uint32_t>(ticksPerBeat), numerator);
  S().TwoBarPattern.store(beats > numerator, kRelaxed);
  if (numerator > 0 && beats >= 2 * numerator) S().HalfPatternBeat.store(beats / 2, kRelaxed);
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

  LoadStyleFile(entry.fileName, entry.ticksPerBeat, Numerator(entry.timeSig));
  Log("dopo di init");

  const int32_t userBank = S().PendingUserBank.load(kRelaxed);
  const bool slotCurrent = userBank >= 0;
  if (!S().TempoLock.load(kRelaxed)) {
    const int32_t tempo = slotCurrent ? S().PendingSlotTempo.load(kRelaxed) : entry.tempo;
    if (tempo > 0) SetTempo(static_cast<uint32_t>(tempo));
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

void ApplyStyle(int32_t bank, int32_t index) {
  S().CurBank.store(bank, kRelaxed);
  S().CurStyle.store(index, kRelaxed);
  // The slot's values are taken here, on the GUI thread, so that a load at
  // the end of a pattern reads only atomics.
  const SlotInfo slot = CurrentUserSlot();
  S().PendingUserBank.store(slot.bank, kRelaxed);
  S().PendingUserSlot.store(slot.slot, kRelaxed);
  S().PendingSlotTempo.store(slot.tempo, kRelaxed);
  for (int i = 0; i < kPartGroups; ++i) S().PendingSlotMuted[i].store(slot.partMuted[i], kRelaxed);

  if (StreamActivity() == 1) {
    S().StyleChangeRequest.store(true, kRelaxed);
    if (S().FadeDirection.load(kRelaxed) < 0) {
      S().FadeDirection.store(0.0f, kRelaxed);
      S().MixLevel.store(100, kRelaxed);
    }
    return;
  }
  LoadCurrentStyle(GuiRoute::Direct);
}

}  // namespace ritmello::engine
