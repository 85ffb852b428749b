// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/audio/MidiFile.h"

#include <algorithm>

namespace ritmello::audio {
namespace {

// Bounds-checked reading of a byte range.
class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
  size_t Left() const { return static_cast<size_t>(end_ - p_); }
  bool Byte(uint8_t* v) {
    if (p_ >= end_) return false;
    *v = *p_++;
    return true;
  }
  bool Peek(uint8_t* v) const {
    if (p_ >= end_) return false;
    *v = *p_;
    return true;
  }
  bool Big(int bytes, uint32_t* v) {
    if (Left() < static_cast<size_t>(bytes)) return false;
    *v = 0;
    for (int i = 0; i < bytes; ++i) *v = (*v << 8) | *p_++;
    return true;
  }
  // A variable-length number of at most four bytes.
  bool VarLen(uint32_t* v) {
    *v = 0;
    for (int i = 0; i < 4; ++i) {
      uint8_t b;
      if (!Byte(&b)) return false;
      *v = (*v << 7) | (b & 0x7F);
      if (!(b & 0x80)) return true;
    }
    return false;
  }
  bool Skip(size_t n) {
    if (Left() < n) return false;
    p_ += n;
    return true;
  }
  const uint8_t* Here() const { return p_; }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

// Same-tick order: tempo and other meta first, since the tempo at a tick
// rules everything after it; then note releases, so that a key released
// and struck again at one tick keeps sounding; then programs and
// controllers, so that they apply to the notes struck at that tick; then
// note-ons. Within a rank the file's order (track, then position) stands.
int SameTickRank(const MidiEvent& e) {
  switch (e.type) {
    case EventType::Tempo: return 0;
    case EventType::Note: return e.data2 == 0 ? 1 : 3;
    default: return 2;
  }
}

EventType ControllerType(uint8_t controller) {
  switch (controller) {
    case 7: return EventType::Volume;
    case 10: return EventType::Pan;
    case 91: return EventType::Reverb;
    case 93: return EventType::Chorus;
    default: return EventType::Control;
  }
}

// Reads one channel message whose status is known; false on a data byte
// with its top bit set.
bool ChannelMessage(ByteReader& r, uint8_t status, uint8_t first, MidiEvent* e) {
  const uint8_t kind = status & 0xF0;
  e->channel = status & 0x0F;
  e->data1 = first;
  const bool twoBytes = kind != 0xC0 && kind != 0xD0;
  if (twoBytes && !r.Byte(&e->data2)) return false;
  if ((e->data1 | e->data2) & 0x80) return false;
  switch (kind) {
    case 0x80: e->type = EventType::Note; e->data2 = 0; break;
    case 0x90: e->type = EventType::Note; break;
    case 0xA0: e->type = EventType::KeyPressure; break;
    case 0xB0: e->type = ControllerType(e->data1); break;
    case 0xC0: e->type = EventType::Program; break;
    case 0xD0: e->type = EventType::ChanPressure; break;
    default: e->type = EventType::PitchBend; break;
  }
  return true;
}

void MetaEvent(uint8_t type, const uint8_t* d, uint32_t len, uint64_t tick, MidiSong* song,
               std::vector<MidiEvent>* out) {
  if (type == 0x51 && len == 3) {
    uint32_t us = (uint32_t{d[0]} << 16) | (uint32_t{d[1]} << 8) | d[2];
    if (us == 0) return;  // would stop time; ignored
    MidiEvent e;
    e.tick = static_cast<uint32_t>(tick);
    e.type = EventType::Tempo;
    e.tempo = us;
    out->push_back(e);
  } else if (type == 0x58 && len >= 2 && d[1] <= 31) {
    std::string text = std::to_string(d[0]) + "/" + std::to_string(1u << d[1]);
    for (uint32_t i = 2; i < len && i < 4; ++i) text += " " + std::to_string(d[i]);
    song->timeSigs.push_back({static_cast<uint32_t>(tick), text});
  }
}

// Reads one track; stops quietly at the first damage. Returns the end tick.
uint64_t ReadTrack(ByteReader r, MidiSong* song, std::vector<MidiEvent>* out) {
  uint64_t tick = 0;
  uint8_t running = 0;
  while (r.Left() > 0) {
    // Metas count too: a file of nothing but tempo changes is as heavy.
    if (out->size() + song->timeSigs.size() >= kMaxMidiEvents) break;
    uint32_t delta;
    if (!r.VarLen(&delta)) break;
    if (tick + delta > 0x7FFFFFFF) break;
    uint8_t b;
    if (!r.Byte(&b)) break;
    if (b == 0xFF) {
      uint8_t type;
      uint32_t len;
      if (!r.Byte(&type) || !r.VarLen(&len) || r.Left() < len) break;
      tick += delta;
      if (type == 0x2F) return tick;
      MetaEvent(type, r.Here(), len, tick, song, out);
      r.Skip(len);
      continue;
    }
    if (b == 0xF0 || b == 0xF7) {  // system exclusive: skipped
      uint32_t len;
      if (!r.VarLen(&len) || !r.Skip(len)) break;
      tick += delta;
      running = 0;
      continue;
    }
    if (b > 0xF0) break;  // not allowed in a file
    uint8_t status = running, first = b;
    if (b & 0x80) {
      status = b;
      if (!r.Byte(&first)) break;
    } else if (running == 0) {
      break;  // running status with no status
    }
    MidiEvent e;
    if (!ChannelMessage(r, status, first, &e)) break;
    running = status;
    tick += delta;
    e.tick = static_cast<uint32_t>(tick);
    out->push_back(e);
  }
  return tick;
}

// Repeats of one key on one channel at one tick (in events sorted by tick)
// give nothing a single strike or release does not, but each costs a voice:
// the first of each is kept. This bounds the work at one tick to one strike
// and one release per key and channel.
void CollapseRepeatedNotes(std::vector<MidiEvent>* events) {
  std::vector<bool> seen(2 * 16 * 128, false);
  std::vector<size_t> touched;
  uint32_t tick = 0;
  size_t kept = 0;
  for (size_t i = 0; i < events->size(); ++i) {
    const MidiEvent& e = (*events)[i];
    if (e.tick != tick) {
      for (size_t k : touched) seen[k] = false;
      touched.clear();
      tick = e.tick;
    }
    if (e.type == EventType::Note) {
      const size_t key = (e.data2 == 0 ? 16 * 128 : 0) + e.channel * 128u + e.data1;
      if (seen[key]) continue;
      seen[key] = true;
      touched.push_back(key);
    }
    (*events)[kept++] = e;
  }
  events->resize(kept);
}

}  // namespace

uint32_t MidiEvent::Param() const {
  switch (type) {
    case EventType::Note:
    case EventType::Control:
    case EventType::KeyPressure: return data1 + 256u * data2;
    case EventType::PitchBend: return data1 + 128u * data2;
    case EventType::Tempo: return tempo;
    case EventType::Program:
    case EventType::ChanPressure: return data1;
    default: return data2;  // Volume, Pan, Reverb, Chorus: the value
  }
}

ErrorCode ParseMidiFile(const uint8_t* data, size_t size, MidiSong* song) {
  *song = MidiSong{};
  if (data == nullptr) return ErrorCode::Format;
  ByteReader r(data, size);
  uint32_t magic, headerLen, format, tracks, division;
  if (!r.Big(4, &magic) || magic != 0x4D546864 || !r.Big(4, &headerLen) || headerLen < 6 ||
      !r.Big(2, &format) || !r.Big(2, &tracks) || !r.Big(2, &division) || !r.Skip(headerLen - 6))
    return ErrorCode::Format;
  if (format > 1 || tracks == 0 || division == 0 || (division & 0x8000)) return ErrorCode::Format;
  if (format == 0) tracks = 1;
  song->division = static_cast<uint16_t>(division);

  std::vector<MidiEvent> events;
  uint64_t endTick = 0;
  uint32_t found = 0;
  while (found < tracks && found < kMaxMidiTracks && r.Left() >= 8) {
    uint32_t id = 0, len = 0;
    r.Big(4, &id);
    r.Big(4, &len);
    // A chunk said to run past the end keeps what is there.
    const size_t body = std::min<size_t>(len, r.Left());
    if (id == 0x4D54726B) {
      endTick = std::max(endTick, ReadTrack(ByteReader(r.Here(), body), song, &events));
      ++found;
    }
    r.Skip(body);
  }
  if (found == 0) return ErrorCode::Format;

  for (const MidiEvent& e : events) endTick = std::max<uint64_t>(endTick, e.tick);
  std::stable_sort(events.begin(), events.end(), [](const MidiEvent& a, const MidiEvent& b) {
    if (a.tick != b.tick) return a.tick < b.tick;
    return SameTickRank(a) < SameTickRank(b);
  });
  CollapseRepeatedNotes(&events);
  // Tempo changes alone play nothing: such a file (or one whose tracks are
  // garbage from the start) is refused rather than rendered as silence.
  if (std::none_of(events.begin(), events.end(),
                   [](const MidiEvent& e) { return e.type != EventType::Tempo; }))
    return ErrorCode::Format;
  std::stable_sort(song->timeSigs.begin(), song->timeSigs.end(),
                   [](const TimeSigMark& a, const TimeSigMark& b) { return a.tick < b.tick; });
  song->events = std::move(events);
  song->endTick = static_cast<uint32_t>(endTick);
  return ErrorCode::Ok;
}

}  // namespace ritmello::audio
