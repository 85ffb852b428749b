// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Synthesizers made ready ahead of need. Loading the drum SoundFont into a
// new synthesizer takes tens of milliseconds (hundreds for a General MIDI
// font); a style change at a pattern end must not wait for it. A worker
// thread keeps two spares with the default font loaded and deletes the
// synthesizers of freed streams. Control side only; the mixing thread never
// calls it.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "engine/audio/Stream.h"
#include "engine/audio/Synth.h"

namespace ritmello::audio {

class SynthPool {
 public:
  ~SynthPool() { Stop(); }
  void Start(uint32_t sampleRate);
  void Stop();
  // Spares are made with this font from now on (nullptr: none are made).
  void SetFont(std::shared_ptr<FontRecord> font);
  // A fresh synthesizer with `font` loaded when it is not null; `loaded`
  // tells whether the font went in.
  std::unique_ptr<Synth> Take(const std::shared_ptr<FontRecord>& font, bool effects, bool* loaded);
  // Deleted by the worker (or at once when it is not running).
  void Retire(std::unique_ptr<Synth> synth);

 private:
  void Run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::thread worker_;
  bool running_ = false;
  uint32_t sampleRate_ = 44100;
  std::shared_ptr<FontRecord> font_;
  std::vector<std::pair<std::shared_ptr<FontRecord>, std::unique_ptr<Synth>>> spares_;
  std::vector<std::unique_ptr<Synth>> retired_;
};

}  // namespace ritmello::audio
