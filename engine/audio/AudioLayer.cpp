// The audio layer's stream, font and sync operations (the output's are in
// Output.cpp).
#include "engine/audio/AudioLayer.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include "engine/audio/Layer.h"

namespace ritmello::audio {

using namespace detail;

namespace {

constexpr size_t kMaxMidiFileBytes = 64u << 20;

bool Fail(ErrorCode code) {
  SetError(code);
  return false;
}

bool Ok() {
  SetError(ErrorCode::Ok);
  return true;
}

bool ReadFile(const std::string& path, std::vector<uint8_t>* bytes, size_t limit) {
  std::ifstream f(path, std::ios::binary | std::ios::ate);
  if (!f) return false;
  const std::streamoff size = f.tellg();
  if (size < 0 || static_cast<size_t>(size) > limit) return false;
  bytes->resize(static_cast<size_t>(size));
  f.seekg(0);
  return static_cast<bool>(f.read(reinterpret_cast<char*>(bytes->data()), size)) || size == 0;
}

std::shared_ptr<FontRecord> FindFont(Handle h) {
  auto it = Layer().fonts.find(h);
  return it == Layer().fonts.end() ? nullptr : it->second;
}

// A free stream object, made on first need; nullptr when all are in use.
int FreeSlot() {
  LayerState& l = Layer();
  for (uint32_t i = 0; i < kMaxStreams; ++i) {
    Stream* s = l.streams[i].load();
    if (!s) {
      l.streams[i].store(new Stream(), std::memory_order_release);  // kept for the process
      return static_cast<int>(i);
    }
    if (s->state.load() == StreamState::Free) return static_cast<int>(i);
  }
  return -1;
}

Handle CreateStream(const uint8_t* data, size_t size, uint32_t flags) {
  LayerState& l = Layer();
  if (!l.open.load()) return Fail(ErrorCode::Init), 0;
  auto song = std::make_unique<MidiSong>();
  const ErrorCode parsed = ParseMidiFile(data, size, song.get());
  if (parsed != ErrorCode::Ok) return Fail(parsed), 0;
  // A stream without a font plays silently.
  std::shared_ptr<FontRecord> font = l.defaultFont;
  bool loaded = false;
  std::unique_ptr<Synth> synth = l.synths.Take(font, !(flags & kNoFx), &loaded);
  if (!synth) return Fail(ErrorCode::Memory), 0;
  if (!loaded) font.reset();
  const int slot = FreeSlot();
  if (slot < 0) return Fail(ErrorCode::Memory), 0;
  l.streamGeneration = (l.streamGeneration + 1) & 0xFFFFF;
  const Handle h = kStreamKind | (l.streamGeneration << 8) | static_cast<uint32_t>(slot);
  const uint32_t bufferFrames = static_cast<uint32_t>(uint64_t{l.bufferMs.load()} * l.sampleRate / 1000);
  l.streams[slot].load()->Open(h, std::move(song), std::move(synth), std::move(font), flags, l.sampleRate,
                               bufferFrames);
  SetError(ErrorCode::Ok);
  return h;
}

// Takes a playing stream out of the mix. Control side, under the lock.
void StopStream(Stream* s) {
  s->state.store(StreamState::Stopped);
  WaitQuiescent();
  s->DropBuffer();
}

}  // namespace

// ---------------------------------------------------------------- SoundFonts

Handle FontInit(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return Fail(ErrorCode::FileOpen), 0;
  std::ifstream f(path, std::ios::binary);
  char magic[12] = {};
  if (!f.read(magic, 12)) return Fail(ErrorCode::Format), 0;
  if (std::string(magic, 4) != "RIFF" || std::string(magic + 8, 4) != "sfbk") return Fail(ErrorCode::Format), 0;
  auto record = std::make_shared<FontRecord>();
  record->path = path;
  record->holder = Synth::Create(kDefaultSampleRate, false);
  if (!record->holder || !record->holder->LoadFont(path)) return Fail(ErrorCode::Format), 0;
  std::lock_guard lock(Layer().api);
  const Handle h = kFontKind | (Layer().nextFont++ & 0x0FFFFFFF);
  Layer().fonts[h] = std::move(record);
  SetError(ErrorCode::Ok);
  return h;
}

bool FontLoad(Handle font, int32_t, int32_t) {
  std::lock_guard lock(Layer().api);
  // FontInit has loaded every sample already.
  return FindFont(font) ? Ok() : Fail(ErrorCode::Handle);
}

bool FontFree(Handle font) {
  std::lock_guard lock(Layer().api);
  auto it = Layer().fonts.find(font);
  if (it == Layer().fonts.end()) return Fail(ErrorCode::Handle);
  Layer().fonts.erase(it);  // streams playing with it keep their own copy
  return Ok();
}

bool FontSetVolume(Handle font, float volume) {
  std::lock_guard lock(Layer().api);
  std::shared_ptr<FontRecord> f = FindFont(font);
  if (!f) return Fail(ErrorCode::Handle);
  f->volume.store(std::clamp(volume, 0.5f, 2.0f));
  return Ok();
}

float FontGetVolume(Handle font) {
  std::lock_guard lock(Layer().api);
  std::shared_ptr<FontRecord> f = FindFont(font);
  if (!f) return Fail(ErrorCode::Handle), 0.0f;
  SetError(ErrorCode::Ok);
  return f->volume.load();
}

bool StreamSetFonts(Handle stream, const FontEntry* fonts, uint32_t count) {
  std::lock_guard lock(Layer().api);
  if (!fonts || count == 0) return Fail(ErrorCode::Param);
  std::shared_ptr<FontRecord> f = FindFont(fonts[0].font);
  if (!f) return Fail(ErrorCode::Handle);
  if (stream == 0) {
    Layer().defaultFont = f;
    Layer().synths.SetFont(f);
    return Ok();
  }
  Stream* s = FindStream(stream);
  if (!s) return false;
  if (s->state.load() != StreamState::Stopped) return Fail(ErrorCode::Busy);
  return s->SetFont(f) ? Ok() : Fail(ErrorCode::Font);
}

// ---------------------------------------------------------------- Streams

Handle StreamCreateFile(const std::string& path, uint32_t flags) {
  std::vector<uint8_t> bytes;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return Fail(ErrorCode::FileOpen), 0;
  if (!ReadFile(path, &bytes, kMaxMidiFileBytes)) return Fail(ErrorCode::FileOpen), 0;
  std::lock_guard lock(Layer().api);
  return CreateStream(bytes.data(), bytes.size(), flags);
}

Handle StreamCreateMemory(const uint8_t* data, size_t size, uint32_t flags) {
  if (!data && size > 0) return Fail(ErrorCode::Param), 0;
  std::lock_guard lock(Layer().api);
  return CreateStream(data, size, flags);
}

bool StreamFree(Handle stream) {
  std::lock_guard lock(Layer().api);
  Stream* s = FindStream(stream);
  if (!s) return false;
  if (MixingNow(s)) return Fail(ErrorCode::Busy);
  StopStream(s);
  Layer().synths.Retire(s->Close());
  return Ok();
}

bool StreamGetTimeSigMark(Handle stream, uint32_t index, std::string* text) {
  std::lock_guard lock(Layer().api);
  Stream* s = FindStream(stream);
  if (!s) return false;
  const std::vector<TimeSigMark>& marks = s->Song().timeSigs;
  if (index >= marks.size()) return Fail(ErrorCode::NotAvail);
  if (text) *text = marks[index].text;
  return Ok();
}

int32_t StreamGetFirstProgram(Handle stream, uint32_t channel) {
  std::lock_guard lock(Layer().api);
  Stream* s = FindStream(stream);
  if (!s) return -1;
  SetError(ErrorCode::Ok);
  for (const MidiEvent& e : s->Song().events) {
    if (e.type == EventType::Program && e.channel == channel) return e.data1;
  }
  return -1;
}

uint32_t StreamGetResolution(Handle stream) {
  Stream* s = FindStream(stream);
  if (!s) return 0;
  SetError(ErrorCode::Ok);
  return s->Song().division;
}

bool StreamEvent(Handle stream, uint32_t channel, EventType type, uint32_t param) {
  if (channel > 15 || type == EventType::None || static_cast<uint32_t>(type) > 14) return Fail(ErrorCode::Param);
  Stream* s = FindStream(stream);
  if (!s) return false;
  if (MixingNow(s)) {
    s->SendNow(static_cast<uint8_t>(channel), type, param);
    return Ok();
  }
  std::lock_guard lock(Layer().api);
  if (s->Id() != stream) return Fail(ErrorCode::Handle);
  if (!s->QueueCommand({Command::Event, static_cast<uint8_t>(channel), type, param})) return Fail(ErrorCode::Busy);
  return Ok();
}

bool StreamSetEventTap(Handle stream, EventTapProc proc, void* user) {
  std::lock_guard lock(Layer().api);
  Stream* s = FindStream(stream);
  if (!s) return false;
  if (s->state.load() != StreamState::Stopped) return Fail(ErrorCode::Busy);
  s->tap = proc;
  s->tapUser = user;
  return Ok();
}

// ---------------------------------------------------------------- Channels

int32_t ChannelIsActive(Handle stream) {
  Stream* s = FindStream(stream);
  if (!s) return 0;
  SetError(ErrorCode::Ok);
  switch (s->state.load()) {
    case StreamState::Starting:
    case StreamState::Ending: return 1;
    case StreamState::Playing: return s->stalled.load() ? 2 : 1;
    default: return 0;
  }
}

bool ChannelPlay(Handle stream, bool restart) {
  std::lock_guard lock(Layer().api);
  Stream* s = FindStream(stream);
  if (!s) return false;
  const StreamState st = s->state.load();
  if (st == StreamState::Starting || st == StreamState::Playing) {
    if (!restart) return Ok();
    StopStream(s);
  } else if (st == StreamState::Ending) {
    StopStream(s);
  }
  s->PrepareStart(restart);
  s->state.store(StreamState::Starting);
  WakeMixer();  // fills the buffer at once
  return Ok();
}

bool ChannelStop(Handle stream) {
  Stream* s = FindStream(stream);
  if (!s) return false;
  if (MixingNow(s)) {  // from a mix-time callback: the buffer goes at the next start
    s->state.store(StreamState::Stopped);
    return Ok();
  }
  std::lock_guard lock(Layer().api);
  if (s->Id() != stream) return Fail(ErrorCode::Handle);
  if (s->state.load() != StreamState::Stopped) StopStream(s);
  return Ok();
}

bool ChannelSetPosition(Handle stream, uint64_t pos, PosMode mode) {
  Stream* s = FindStream(stream);
  if (!s) return false;
  // A byte position is a frame count * 4; a MIDI stream honours only 0.
  const uint32_t tick = mode == PosMode::Tick ? static_cast<uint32_t>(std::min<uint64_t>(pos, 0xFFFFFFFFu)) : 0;
  if (mode == PosMode::Byte && pos != 0) return Fail(ErrorCode::NotAvail);
  if (MixingNow(s)) {
    s->RequestJump(tick);
    return Ok();
  }
  std::lock_guard lock(Layer().api);
  if (s->Id() != stream) return Fail(ErrorCode::Handle);
  if (s->state.load() == StreamState::Stopped) {
    s->SeekStopped(tick);
    return Ok();
  }
  if (!s->QueueCommand({Command::Position, 0, EventType::None, tick})) return Fail(ErrorCode::Busy);
  return Ok();
}

uint64_t ChannelGetPosition(Handle stream, PosMode mode) {
  Stream* s = FindStream(stream);
  if (!s) return 0;
  SetError(ErrorCode::Ok);
  if (MixingNow(s)) return mode == PosMode::Tick ? s->MixTick() : mode == PosMode::Frame ? s->MixFrame() : s->MixFrame() * 4;
  if (mode == PosMode::Tick) return s->mixTick.load();
  return s->heardFrame.load() * (mode == PosMode::Byte ? 4 : 1);
}

uint32_t ChannelFlags(Handle stream, uint32_t flags, uint32_t mask) {
  Stream* s = FindStream(stream);
  if (!s) return 0xFFFFFFFFu;
  uint32_t old = s->flags.load();
  uint32_t next;
  do {
    next = (old & ~mask) | (flags & mask);
  } while (!s->flags.compare_exchange_weak(old, next));
  SetError(ErrorCode::Ok);
  return next;
}

bool ChannelSetVolume(Handle stream, float volume) {
  Stream* s = FindStream(stream);
  if (!s) return false;
  s->volume.store(std::clamp(volume, 0.0f, 1.0f));
  return Ok();
}

float ChannelGetVolume(Handle stream) {
  Stream* s = FindStream(stream);
  if (!s) return 0.0f;
  SetError(ErrorCode::Ok);
  return s->volume.load();
}

// ---------------------------------------------------------------- Syncs

Handle ChannelSetSync(Handle stream, uint32_t type, uint64_t param, SyncProc proc, void* user) {
  std::lock_guard lock(Layer().api);
  Stream* s = FindStream(stream);
  if (!s) return 0;
  const uint32_t kind = type & ~kSyncMixTime;
  if (!proc || (kind != kSyncTick && kind != kSyncEvent && kind != kSyncEnd)) return Fail(ErrorCode::Param), 0;
  const Handle h = s->AddSync(kind, (type & kSyncMixTime) != 0, param, proc, user);
  if (h == 0) return Fail(ErrorCode::Memory), 0;
  SetError(ErrorCode::Ok);
  return h;
}

bool ChannelRemoveSync(Handle stream, Handle sync) {
  std::lock_guard lock(Layer().api);
  Stream* s = FindStream(stream);
  if (!s) return false;
  return s->RemoveSync(sync) ? Ok() : Fail(ErrorCode::Handle);
}

}  // namespace ritmello::audio
