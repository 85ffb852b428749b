// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Builds Standard MIDI Files byte by byte for test fixtures. Events are added
// with their delta time in ticks; nothing is checked, so damaged files can be
// written on purpose (Raw, a missing end of track, a wrong chunk length).

#include <cstdint>
#include <string>
#include <vector>

namespace ritmello::testing {

using Bytes = std::vector<uint8_t>;

// Variable-length quantity as stored in a MIDI file.
Bytes VarLen(uint32_t value);

class SmfTrack {
 public:
  SmfTrack& NoteOn(uint32_t delta, uint8_t channel, uint8_t key, uint8_t velocity);
  SmfTrack& NoteOff(uint32_t delta, uint8_t channel, uint8_t key);
  SmfTrack& Program(uint32_t delta, uint8_t channel, uint8_t program);
  SmfTrack& Control(uint32_t delta, uint8_t channel, uint8_t controller, uint8_t value);
  SmfTrack& Tempo(uint32_t delta, uint32_t microsPerQuarter);
  SmfTrack& TimeSig(uint32_t delta, uint8_t numerator, uint8_t denominatorPower,
                    uint8_t clocks = 24, uint8_t thirtySeconds = 8);
  SmfTrack& Meta(uint32_t delta, uint8_t type, const Bytes& data);
  SmfTrack& EndOfTrack(uint32_t delta = 0);
  // Delta time followed by bytes exactly as given (running status, sysex...).
  SmfTrack& Raw(uint32_t delta, const Bytes& bytes);
  // Bytes without any delta time.
  SmfTrack& RawBytes(const Bytes& bytes);

  const Bytes& Data() const { return data_; }

 private:
  SmfTrack& Event(uint32_t delta, std::initializer_list<uint8_t> bytes);
  Bytes data_;
};

class SmfWriter {
 public:
  SmfWriter(uint16_t format, uint16_t division) : format_(format), division_(division) {}
  SmfTrack& AddTrack();
  // Header and every track; trackCount overrides the header's count.
  Bytes Build(int trackCount = -1) const;
  // Writes Build() to a file; returns false on failure.
  bool Save(const std::string& path) const;

 private:
  uint16_t format_;
  uint16_t division_;
  std::vector<SmfTrack> tracks_;
};

// A one-track format-0 drum loop: `beats` quarter notes at `bpm`, a note of
// `key` on channel 9 at every beat, time signature beats/4.
Bytes DrumLoop(uint16_t division, uint32_t beats, double bpm, uint8_t key = 36);

// Writes bytes to a fresh file under the system's temp folder.
std::string WriteTempFile(const std::string& name, const Bytes& bytes);

}  // namespace ritmello::testing
