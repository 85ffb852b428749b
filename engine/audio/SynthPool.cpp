// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/audio/SynthPool.h"

namespace ritmello::audio {
namespace {
// A worker thread started by Start keeps up to kSpares synthesizers with the current font loaded
// and deletes retired ones, all guarded by one mutex and woken through one condition variable.
// SetFont drops the spares made with the old font, Take hands out a spare whose font record is the
// same pointer or else builds one on the caller's thread, and Stop joins the worker before
// clearing both lists.
constexpr size_t kSpares = 2;
}

void SynthPool::Start(uint32_t sampleRate) {
  std::lock_guard lock(mutex_);
  if (running_) return;
  sampleRate_ = sampleRate;
  running_ = true;
  worker_ = std::thread([this] { Run(); });
}

void SynthPool::Stop() {
  {
    std::lock_guard lock(mutex_);
    if (!running_) return;
    running_ = false;
  }
  wake_.notify_all();
  worker_.join();
  std::lock_guard lock(mutex_);
  spares_.clear();
  retired_.clear();
}

void SynthPool::SetFont(std::shared_ptr<FontRecord> font) {
  std::vector<std::pair<std::shared_ptr<FontRecord>, std::unique_ptr<Synth>>> old;
  {
    std::lock_guard lock(mutex_);
    font_ = std::move(font);
    // The old spares move into the local vector, so they are destroyed after the lock is released,
    // when SetFont returns.
    old.swap(spares_);
  }
  wake_.notify_all();
}

std::unique_ptr<Synth> SynthPool::Take(const std::shared_ptr<FontRecord>& font, bool effects, bool* loaded) {
  std::unique_ptr<Synth> synth;
  {
    std::lock_guard lock(mutex_);
    for (auto it = spares_.begin(); it != spares_.end(); ++it) {
      // Spares match by pointer identity of the record, so a null font never takes one.
      if (font && it->first == font) {
        synth = std::move(it->second);
        spares_.erase(it);
        break;
      }
    }
  }
  // Taking a spare leaves a gap, and the wake lets the worker build a replacement.
  wake_.notify_all();
  *loaded = false;
  if (synth) {
    synth->SetEffects(effects);
    *loaded = true;
    return synth;
  }
  synth = Synth::Create(sampleRate_, effects);
  if (synth && font) *loaded = synth->LoadFont(font->path);
  return synth;
}

void SynthPool::Retire(std::unique_ptr<Synth> synth) {
  if (!synth) return;
  {
    std::lock_guard lock(mutex_);
    if (running_) {
      retired_.push_back(std::move(synth));
      wake_.notify_all();
      return;
    }
  }
  // With no worker running, the synthesizer is deleted on the caller's thread.
  synth.reset();
}

void SynthPool::Run() {
  std::unique_lock lock(mutex_);
  while (running_) {
    if (!retired_.empty()) {
      std::vector<std::unique_ptr<Synth>> gone;
      gone.swap(retired_);
      // Deleting outside the lock keeps Take and Retire from waiting on it.
      lock.unlock();
      gone.clear();
      lock.lock();
      continue;
    }
    if (font_ && spares_.size() < kSpares) {
      std::shared_ptr<FontRecord> font = font_;
      const uint32_t rate = sampleRate_;
      lock.unlock();
      std::unique_ptr<Synth> spare = Synth::Create(rate, true);
      const bool ok = spare && spare->LoadFont(font->path);
      lock.lock();
      // If SetFont changed the font during the load, the new spare is dropped.
      if (ok && font == font_) spares_.emplace_back(std::move(font), std::move(spare));
      if (!ok) font_.reset();  // a font that will not load is not retried
      continue;
    }
    wake_.wait(lock);
  }
}

}  // namespace ritmello::audio
