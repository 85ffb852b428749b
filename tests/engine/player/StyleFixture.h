// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Style files written by the tests: one pattern with a distinct drum key on
// each section channel, so that the notes re-sent on the drum channel tell
// which section was heard. A second bar (beats after the catalogue's
// numerator) uses a second key of the same drum part group.

#include <cstdint>
#include <string>
#include <vector>

#include "tests/engine/support/SmfWriter.h"

namespace ritmello::testing {

struct SectionKeys {
  uint8_t channel;
  uint8_t firstBar;
  uint8_t secondBar;
};

inline constexpr SectionKeys kStd{0, 36, 35};
inline constexpr SectionKeys kVar{1, 38, 40};
inline constexpr SectionKeys kIntro{4, 41, 43};
inline constexpr SectionKeys kEnd{6, 49, 51};
inline constexpr SectionKeys kFill{8, 47, 48};
inline constexpr SectionKeys kPercs{10, 60, 61};
inline constexpr SectionKeys kSections[] = {kStd, kVar, kIntro, kEnd, kFill, kPercs};

inline constexpr uint8_t kHatKey = 42;          // off-beat on every section channel
inline constexpr uint8_t kNeverChannel = 2;     // a channel no section selects
inline constexpr uint8_t kNeverKey = 70;
inline constexpr uint8_t kHighChannel = 12;     // channels 11..15 are never re-sent
inline constexpr uint8_t kHighChannelKey = 75;

struct StyleSpec {
  uint8_t fileBeats = 4;           // numerator of the file's time signature
  uint8_t barBeats = 4;            // numerator of the catalogue's time signature
  uint16_t ticksPerBeat = 480;
  uint32_t fileTempo = 500000;     // us per quarter in the file
  int program = -1;                // program change on channel 0, -1 none
  bool withTimeSig = true;
};

// The file's bytes.
Bytes StyleFile(const StyleSpec& spec);

// A file with one STANDARD note that is released after the first beat
// boundary, and a fill note at beat 2.
Bytes LongReleaseStyle(uint16_t ticksPerBeat);

}  // namespace ritmello::testing
