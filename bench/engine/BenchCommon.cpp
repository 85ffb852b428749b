// SPDX-License-Identifier: GPL-3.0-or-later
#include "bench/engine/BenchCommon.h"

#include <time.h>

#include <algorithm>
#include <cmath>

namespace ritmello::bench {

// Each of the 16 sixteenth steps carries a hi-hat (key 42) plus the kick on steps 0, 8 and 10, the
// snare on 4 and 12, toms on 14 and 15 and the crash on step 0.
testing::Bytes DenseDrums(uint16_t division, double bpm, int bars) {
  testing::SmfWriter w(0, division);
  testing::SmfTrack& t = w.AddTrack();
  t.TimeSig(0, 4, 2).Tempo(0, static_cast<uint32_t>(std::lround(60e6 / bpm)));
  for (uint8_t ch : {9}) t.Control(0, ch, 91, 45);
  const uint32_t sixteenth = division / 4;
  for (int bar = 0; bar < bars; ++bar) {
    for (int s = 0; s < 16; ++s) {
      std::vector<uint8_t> keys = {42};
      if (s % 8 == 0 || s == 10) keys.push_back(36);
      if (s % 8 == 4) keys.push_back(38);
      if (s == 14 || s == 15) keys.push_back(s == 14 ? 45 : 43);
      if (s == 0) keys.push_back(49);
      // Only the step's first note waits 10 ticks, and its note-off follows sixteenth - 10 later,
      // so steps land exactly on sixteenths: at division 480, on at +10, off at +110. The first
      // step of the file starts at 0 instead.
      for (size_t k = 0; k < keys.size(); ++k) t.NoteOn(k == 0 && s + bar > 0 ? 10 : 0, 9, keys[k], 90 + 5 * (s % 4));
      for (size_t k = 0; k < keys.size(); ++k) t.NoteOff(k == 0 ? sixteenth - 10 : 0, 9, keys[k]);
    }
  }
  // The closing 10 ticks complete the last step's sixteenth.
  t.EndOfTrack(10);
  return w.Build();
}

double NowSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double ThreadCpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

Percentiles PercentilesOf(std::vector<double> v) {
  if (v.empty()) return {0, 0, 0, 0};
  std::sort(v.begin(), v.end());
  // Nearest-rank index, rounded: with 1000 values, p99 reads v[989] (0.99 * 999 + 0.5 = 989.51).
  auto at = [&](double q) { return v[std::min(v.size() - 1, static_cast<size_t>(q * (v.size() - 1) + 0.5))]; };
  return {at(0.5), at(0.99), at(0.999), v.back()};
}

}  // namespace ritmello::bench
