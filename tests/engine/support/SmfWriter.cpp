// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/engine/support/SmfWriter.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace ritmello::testing {

// Splits the value into 7-bit groups, lowest first, then writes them highest first with bit 7 set
// on all but the last. For example, 200 gives groups 0x48 and 0x01 and is written as 0x81 0x48; 0
// gives the single byte 0x00.
Bytes VarLen(uint32_t value) {
  Bytes out;
  uint8_t groups[5];
  int n = 0;
  do {
    groups[n++] = value & 0x7F;
    value >>= 7;
  } while (value != 0 && n < 5);
  // For example, 0xFFFFFFFF takes all five groups and is written as 0x8F 0xFF 0xFF 0xFF 0x7F.
  for (int i = n - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(groups[i] | (i > 0 ? 0x80 : 0)));
  return out;
}

SmfTrack& SmfTrack::Event(uint32_t delta, std::initializer_list<uint8_t> bytes) {
  Bytes d = VarLen(delta);
  data_.insert(data_.end(), d.begin(), d.end());
  data_.insert(data_.end(), bytes.begin(), bytes.end());
  return *this;
}

SmfTrack& SmfTrack::NoteOn(uint32_t delta, uint8_t channel, uint8_t key, uint8_t velocity) {
  // The channel is ORed unmasked into the low nibble of the status byte. For example, channel 9
  // gives 0x99.
  return Event(delta, {static_cast<uint8_t>(0x90 | channel), key, velocity});
}

SmfTrack& SmfTrack::NoteOff(uint32_t delta, uint8_t channel, uint8_t key) {
  // The note off is always written with velocity 0.
  return Event(delta, {static_cast<uint8_t>(0x80 | channel), key, 0});
}

SmfTrack& SmfTrack::Program(uint32_t delta, uint8_t channel, uint8_t program) {
  return Event(delta, {static_cast<uint8_t>(0xC0 | channel), program});
}

SmfTrack& SmfTrack::Control(uint32_t delta, uint8_t channel, uint8_t controller, uint8_t value) {
  return Event(delta, {static_cast<uint8_t>(0xB0 | channel), controller, value});
}

SmfTrack& SmfTrack::Tempo(uint32_t delta, uint32_t us) {
  // Microseconds per quarter note go out as three big-endian bytes, and bits above 24 are dropped.
  // For example, 500000 becomes 07 A1 20.
  return Meta(delta, 0x51, {static_cast<uint8_t>(us >> 16), static_cast<uint8_t>(us >> 8), static_cast<uint8_t>(us)});
}

SmfTrack& SmfTrack::TimeSig(uint32_t delta, uint8_t num, uint8_t denPower, uint8_t clocks, uint8_t t32) {
  return Meta(delta, 0x58, {num, denPower, clocks, t32});
}

SmfTrack& SmfTrack::Meta(uint32_t delta, uint8_t type, const Bytes& data) {
  // A meta event is the delta, 0xFF, the type, a variable-length data length, and then the data.
  Event(delta, {0xFF, type});
  Bytes len = VarLen(static_cast<uint32_t>(data.size()));
  data_.insert(data_.end(), len.begin(), len.end());
  data_.insert(data_.end(), data.begin(), data.end());
  return *this;
}

SmfTrack& SmfTrack::EndOfTrack(uint32_t delta) { return Event(delta, {0xFF, 0x2F, 0x00}); }

SmfTrack& SmfTrack::Raw(uint32_t delta, const Bytes& bytes) {
  Bytes d = VarLen(delta);
  data_.insert(data_.end(), d.begin(), d.end());
  // Unlike Event, nothing but the delta is added before the bytes.
  return RawBytes(bytes);
}

SmfTrack& SmfTrack::RawBytes(const Bytes& bytes) {
  data_.insert(data_.end(), bytes.begin(), bytes.end());
  return *this;
}

SmfTrack& SmfWriter::AddTrack() {
  tracks_.emplace_back();
  return tracks_.back();
}

static void Put32(Bytes& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
}

static void Put16(Bytes& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

// Writes the header chunk first: "MThd", length 6, then format, track count and division, all
// big-endian. After it comes one "MTrk" chunk per track, each with its own byte length.
Bytes SmfWriter::Build(int trackCount) const {
  Bytes out = {'M', 'T', 'h', 'd'};
  Put32(out, 6);
  Put16(out, format_);
  // A negative trackCount uses the real number of tracks. Any other value lets the header disagree
  // with the chunks that follow.
  Put16(out, static_cast<uint16_t>(trackCount >= 0 ? trackCount : static_cast<int>(tracks_.size())));
  Put16(out, division_);
  for (const SmfTrack& t : tracks_) {
    out.insert(out.end(), {'M', 'T', 'r', 'k'});
    Put32(out, static_cast<uint32_t>(t.Data().size()));
    out.insert(out.end(), t.Data().begin(), t.Data().end());
  }
  return out;
}

bool SmfWriter::Save(const std::string& path) const {
  Bytes b = Build();
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  // The stream's state after the write is false if opening or writing failed.
  return static_cast<bool>(f);
}

Bytes DrumLoop(uint16_t division, uint32_t beats, double bpm, uint8_t key) {
  SmfWriter w(0, division);
  SmfTrack& t = w.AddTrack();
  // The tempo is 60e6 µs divided by bpm, so 120 bpm gives 500000. A denominator power of 2 means
  // quarter notes.
  t.TimeSig(0, static_cast<uint8_t>(beats), 2).Tempo(0, static_cast<uint32_t>(std::lround(60e6 / bpm)));
  for (uint32_t b = 0; b < beats; ++b) {
    // Each note lasts half a beat and is followed by half a beat of rest. With division 480 and 4
    // beats, the notes start at ticks 0, 480, 960 and 1440, and the track ends at 1920.
    t.NoteOn(b == 0 ? 0 : division / 2, 9, key, 100);
    t.NoteOff(division / 2, 9, key);
  }
  t.EndOfTrack(division / 2);
  return w.Build();
}

std::string WriteTempFile(const std::string& name, const Bytes& bytes) {
  // The counter keeps repeated names apart, for example "1-loop.mid" and "2-loop.mid", inside one
  // folder per process id.
  static int counter = 0;
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("ritmello-test-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::string path = (dir / (std::to_string(++counter) + "-" + name)).string();
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // The path is returned without checking the stream's state.
  return path;
}

}  // namespace ritmello::testing
