// SPDX-License-Identifier: GPL-3.0-or-later
// The audio layer's stream, font and sync operations (the output's are in
// Output.cpp).
#include "engine/audio/AudioLayer.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>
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
  l.streams[slot].load()->Open(h, std::move(song), std::move(synth), std::move(font), flags, l.sampleRate);
  SetError(ErrorCode::Ok);
  return h;
}

bool Rendering(StreamState st) { return st == StreamState::Starting || st == StreamState::Playing; }

// Waits until the device has left a stream that it may still be rendering:
// every control-side call does this before it touches a stream (a mix-time
// callback may have stopped it a moment ago). A stream just stopped keeps
// its sequencer with the device until its fade-out is rendered (the
// device's next read), and its buffer until the fade has played; a call
// that needs the one or the other waits for it, and cuts the fade short
// when no read comes (offline, the output paused, a device gone). Control
// side, under the lock.
void Settle(Stream* s, bool needBuffer) {
  WaitQuiescent();
  if (s->state.load() != StreamState::Stopping) return;
  if (!needBuffer && s->fadeRendered.load()) return;
  LayerState& l = Layer();
  const auto done = [&] {
    return needBuffer ? s->state.load() != StreamState::Stopping : s->fadeRendered.load();
  };
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
  while (!l.offline && l.outputRunning.load() && !done() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  if (!needBuffer && s->fadeRendered.load()) return;
  StreamState st = StreamState::Stopping;
  if (s->state.compare_exchange_strong(st, StreamState::Stopped)) WaitQuiescent();
  s->fadeRendered.store(true);
  if (needBuffer) s->DropBuffer();
}

// The stop transition of one stream. Control side, under the lock.
void StopOne(Stream* s) {
  StreamState st = StreamState::Armed;
  if (s->state.compare_exchange_strong(st, StreamState::Stopped)) return;
  if (st != StreamState::Starting && st != StreamState::Playing && st != StreamState::Ending) return;
  s->MarkClockStop();
  s->rampPos = 0;  // the device reads these only once it sees Stopping
  s->fadeFrom.store(0);
  // A stream still rendering gets its fade-out rendered, from what already
  // sounds, by the device's next read; a tail that has ended fades from
  // what is buffered.
  s->fadeRendered.store(st == StreamState::Ending);
  s->state.store(StreamState::Stopping);
  WaitQuiescent();
  // The device may have moved it on in the meantime (Starting -> Playing,
  // Playing -> Ending).
  StreamState now = s->state.load();
  if (now == StreamState::Playing || now == StreamState::Ending || now == StreamState::Starting) {
    s->state.store(StreamState::Stopping);
    WaitQuiescent();
  }
  // Offline nothing renders until the next piece is asked for: the fade is
  // rendered now, as the device would at its next read.
  if (Layer().offline && s->state.load() == StreamState::Stopping && !s->fadeRendered.load()) RenderFadeOffline(s);
  // Not heard yet (the device has never placed it, e.g. a stream waiting for
  // another's end): nothing to fade, and nothing may sound later.
  StreamState stopping = StreamState::Stopping;
  if (s->base.load() == kNoBase && s->state.compare_exchange_strong(stopping, StreamState::Stopped)) {
    WaitQuiescent();
    s->fadeRendered.store(true);
  }
}

// STOP: the stream, the one chained after it and the tails of those it was
// chained after. Control side, under the lock.
void StopStream(Stream* s) {
  LayerState& l = Layer();
  StopOne(s);
  if (Stream* n = s->next.load()) StopOne(n);
  // The tails before it, and the tails before those.
  for (Stream* follower = s; follower;) {
    Stream* tail = nullptr;
    for (std::atomic<Stream*>& slot : l.streams) {
      Stream* t = slot.load();
      if (t && t != s && t->Id() != 0 && t->next.load() == follower && t->autoFree.load()) tail = t;
    }
    if (tail) StopOne(tail);
    follower = tail;
  }
}

// Unlinks a stream from every chain. Control side, under the lock, the
// streams involved settled.
void Unlink(Stream* s) {
  for (std::atomic<Stream*>& slot : Layer().streams) {
    Stream* t = slot.load();
    if (!t || t == s) continue;
    if (t->next.load() == s) t->next.store(nullptr);
    if (t->anchor.load() == s) t->anchor.store(nullptr);
  }
  Stream* n = s->next.exchange(nullptr);
  if (n && n->state.load() == StreamState::Armed) n->state.store(StreamState::Stopped);
}

// Frees one stream; a stream chained after it plays on if it has started.
void FreeStream(Stream* s) {
  StopOne(s);
  Settle(s, true);
  Unlink(s);
  Layer().synths.Retire(s->Close());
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
  Settle(s, true);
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
  FreeStream(s);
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
  return s->division.load();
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
  Settle(s, false);
  const StreamState st = s->state.load();
  if (st != StreamState::Stopped && st != StreamState::Armed) return Fail(ErrorCode::Busy);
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
    default: return 0;  // Stopping: the fade-out is no longer playing
  }
}

bool ChannelPlay(Handle stream, bool restart) {
  std::lock_guard lock(Layer().api);
  Stream* s = FindStream(stream);
  if (!s) return false;
  Settle(s, true);
  const StreamState st = s->state.load();
  if (st == StreamState::Starting || st == StreamState::Playing) {
    if (!restart) return Ok();
    StopOne(s);
    Settle(s, true);
  } else if (st == StreamState::Ending) {
    StopOne(s);
    Settle(s, true);
  } else if (st == StreamState::Armed) {
    Unlink(s);  // plays now instead of after the other's end
  }
  s->PrepareStart(restart);
  s->state.store(StreamState::Starting);  // the device's next read starts it
  return Ok();
}

bool ChannelStop(Handle stream) {
  Stream* s = FindStream(stream);
  if (!s) return false;
  if (MixingNow(s)) {  // from a mix-time callback: fades from here, rendered right after this block
    s->rampPos = 0;
    s->fadeFrom.store(s->MixFrame());
    s->MarkClockStop();
    StreamState st = s->state.load();
    if (Rendering(st)) {
      s->fadeRendered.store(false);
      if (!s->state.compare_exchange_strong(st, StreamState::Stopping)) s->fadeRendered.store(true);
    }
    return Ok();
  }
  std::lock_guard lock(Layer().api);
  if (s->Id() != stream) return Fail(ErrorCode::Handle);
  StopStream(s);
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
  Settle(s, false);
  if (!Rendering(s->state.load()) && s->state.load() != StreamState::Ending) {
    s->SeekStopped(tick);  // the mixer has left it (Stopping: only the device reads its buffer)
    return Ok();
  }
  if (!s->QueueCommand({Command::Position, 0, EventType::None, tick})) return Fail(ErrorCode::Busy);
  return Ok();
}

uint64_t ChannelGetPosition(Handle stream, PosMode mode) {
  Stream* s = FindStream(stream);
  if (!s) return 0;
  SetError(ErrorCode::Ok);
  if (MixingNow(s)) return mode == PosMode::Tick ? s->MixTick() : mode == PosMode::Byte ? s->MixFrame() * 4 : s->MixFrame();
  uint64_t noticeFrame = 0;
  if (mode == PosMode::SyncFrame) return s->NoticeFrame(&noticeFrame) ? noticeFrame : s->heardFrame.load();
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
  // NaN is refused; the floor keeps a stream from being silenced for good.
  if (!(volume == volume)) return Fail(ErrorCode::Param);
  s->volume.store(std::clamp(volume, 0.01f, 1.0f));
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
  if (!s->RemoveSync(sync)) return Fail(ErrorCode::Handle);
  if (!MixingNow(s)) WaitQuiescent();  // a mix-time run of it has finished
  return Ok();
}

// ---------------------------------------------------------------- Chains

namespace detail {

void FreeFinishedTails() {
  for (std::atomic<Stream*>& slot : Layer().streams) {
    Stream* s = slot.load();
    if (s && s->Id() != 0 && s->autoFree.load() && s->state.load() == StreamState::Stopped) FreeStream(s);
  }
}

}  // namespace detail

namespace {

constexpr uint32_t kChainTailSeconds = 3;

}  // namespace

bool ChannelChain(Handle stream, Handle next, bool freeWhenDone) {
  std::lock_guard lock(Layer().api);
  Stream* a = FindStream(stream);
  Stream* b = FindStream(next);
  if (!a || !b) return false;
  if (a == b) return Fail(ErrorCode::Param);
  Settle(a, false);
  Settle(b, true);
  const StreamState bs = b->state.load();
  if (bs != StreamState::Stopped && bs != StreamState::Armed) return Fail(ErrorCode::Busy);
  // A chain not started yet is replaced.
  if (Stream* old = a->next.exchange(nullptr)) {
    if (old != b && old->state.load() == StreamState::Armed) old->state.store(StreamState::Stopped);
  }
  b->PrepareStart(false);
  b->state.store(StreamState::Armed);
  a->autoFree.store(freeWhenDone);
  if (freeWhenDone) {
    a->decayLimitBlocks.store(kChainTailSeconds * Layer().sampleRate / kSynthBlock);
  }
  uint64_t end = 0;
  const StreamState as = a->state.load();
  if (as == StreamState::Stopped || as == StreamState::Stopping || as == StreamState::Free ||
      (a->EndReached(&end) && a->heardFrame.load() >= end)) {
    b->state.store(StreamState::Starting);  // nothing left to follow: starts now
    // A tail still ringing stays linked: a STOP of `next` stops it too.
    if (as == StreamState::Playing || as == StreamState::Ending) a->next.store(b);
  } else if (a->EndReached(&end)) {
    a->next.store(b);
    b->StartAfter(a, end);  // the end is mixed, not heard yet: exactly there
  } else {
    a->next.store(b, std::memory_order_release);
    WaitQuiescent();
    // The mixer may have reached the end in the meantime without seeing us.
    if (b->state.load() == StreamState::Armed && a->EndReached(&end)) b->StartAfter(a, end);
  }
  return Ok();
}

Handle ChannelUnchain(Handle stream) {
  std::lock_guard lock(Layer().api);
  Stream* a = FindStream(stream);
  if (!a) return 0;
  SetError(ErrorCode::Ok);
  Stream* b = a->next.load();
  if (!b) return 0;
  Settle(a, false);
  StreamState armed = StreamState::Armed;
  if (!b->state.compare_exchange_strong(armed, StreamState::Stopped)) return 0;  // it has started
  a->next.store(nullptr);
  a->autoFree.store(false);
  a->decayLimitBlocks.store(10 * Layer().sampleRate / kSynthBlock);
  return b->Id();
}

bool ChannelEndHeard(Handle stream) {
  Stream* s = FindStream(stream);
  if (!s) return false;
  SetError(ErrorCode::Ok);
  uint64_t end = 0;
  return s->EndReached(&end) && s->heardFrame.load() >= end;
}

bool ChannelOutputFrame(Handle stream, uint64_t frame, uint64_t* outputFrame) {
  Stream* s = FindStream(stream);
  if (!s) return false;
  uint64_t placed = 0;
  if (!s->OutputFrameOf(frame, &placed)) return Fail(ErrorCode::NotAvail);
  if (outputFrame) *outputFrame = placed;
  return Ok();
}

bool ChannelEndFrame(Handle stream, uint64_t* frame) {
  Stream* s = FindStream(stream);
  if (!s) return false;
  return s->EndReached(frame) ? Ok() : Fail(ErrorCode::NotAvail);
}

uint32_t StreamCount() {
  uint32_t n = 0;
  for (std::atomic<Stream*>& slot : Layer().streams) {
    Stream* s = slot.load();
    if (s && s->Id() != 0) ++n;
  }
  return n;
}

uint64_t StreamUnderruns(Handle stream) {
  Stream* s = FindStream(stream);
  return s ? s->underruns.load() : 0;
}

}  // namespace ritmello::audio
