// SPDX-License-Identifier: GPL-3.0-or-later
// The drums out, the layer's side: the mixer's drum points, taken by the
// output's own drums port inside its cycle or by a consumer thread at the
// time they are heard.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "engine/audio/DrumFeed.h"
#include "engine/audio/Layer.h"

namespace ritmello::audio {
namespace detail {
namespace {

struct DrumsState {
  std::atomic<uint32_t> channel{9};
  std::atomic<bool> muted{false};
  std::atomic<uint64_t> dropped{0};

  // The consumer thread's side.
  DrumTaker sender;
  std::atomic<bool> senderOn{false};
  std::atomic<bool> senderAsleep{false};
  int wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  uint32_t senderOutput = 0;  // the output its points and notes belong to (consumer only)

  // The output's own port.
  DrumTaker device;
  std::atomic<bool> deviceOn{false};
  bool deviceHeld = false;  // device thread: notes were taken since it was switched on
  std::atomic<bool> devicePort{false};  // as OutputDrumsConnect last found it
  std::atomic<uint64_t> deviceWritten{0};

  // Counts the outputs opened: the consumer thread's frames belong to one.
  std::atomic<uint32_t> output{0};
};

DrumsState& Drums() {
  static DrumsState* state = new DrumsState();  // lives as long as the process
  return *state;
}

Placement Place(const DrumPoint& p, uint64_t* frame) { return PlacePoint(p.stream, p.run, p.frame, frame); }

uint32_t Gate() { return Layer().sampleRate.load(std::memory_order_relaxed) * kDrumGateMs / 1000; }

uint8_t Channel() { return static_cast<uint8_t>(Drums().channel.load(std::memory_order_relaxed) & 0x0F); }

}  // namespace

void PushDrumPoint(const DrumPoint& p) {
  DrumsState& d = Drums();
  if (d.deviceOn.load(std::memory_order_acquire) && !d.device.Push(p)) d.dropped.fetch_add(1, std::memory_order_relaxed);
  if (!d.senderOn.load(std::memory_order_acquire)) return;
  if (!d.sender.Push(p)) {
    d.dropped.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  if (d.senderAsleep.load(std::memory_order_seq_cst)) {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(d.wakeFd, &one, sizeof one);
  }
}

bool DrumsWanted() {
  const DrumsState& d = Drums();
  return d.deviceOn.load(std::memory_order_relaxed) || d.senderOn.load(std::memory_order_relaxed);
}

uint32_t TakeDeviceDrums(uint64_t first, uint32_t frames, DrumMessage* out) {
  DrumsState& d = Drums();
  LayerState& l = Layer();
  if (!d.deviceOn.load(std::memory_order_acquire)) {
    // Switched off: the notes held end now, nothing else goes out.
    if (!d.deviceHeld && !d.device.Waiting()) return 0;
    d.deviceHeld = false;
    return d.device.Release(first, out, true);
  }
  if (!l.outputRunning.load(std::memory_order_relaxed)) return 0;
  // Streams are only looked at inside a device cycle: a stream is not
  // reused while one runs.
  l.deviceCycle.fetch_add(1);
  const uint32_t n = d.device.Take(first, first + frames, Place, Channel(), Gate(), out);
  l.deviceCycle.fetch_add(1);
  d.deviceHeld = d.deviceHeld || n > 0;
  d.deviceWritten.fetch_add(n, std::memory_order_relaxed);
  return n;
}

void ResetDeviceDrums() {
  DrumsState& d = Drums();
  d.device.Forget();
  d.deviceHeld = false;
  d.devicePort.store(false);
  d.deviceWritten.store(0);
  d.dropped.store(0);
  d.output.fetch_add(1);
}

}  // namespace detail

using namespace detail;

void DrumsOutSetChannel(uint32_t channel) { Drums().channel.store(channel & 0x0F); }
uint32_t DrumsOutChannel() { return Drums().channel.load(); }
void DrumsOutMute(bool on) { Drums().muted.store(on); }
bool DrumsOutMuted() { return Drums().muted.load(std::memory_order_relaxed); }

void DrumsEnable(bool on) { Drums().senderOn.store(on, std::memory_order_release); }

namespace {

// The notes the consumer holds were placed on the clock of the output open
// then: after another one opened, they end at once. (Points queued for a
// stream of the old output are cut: their streams are gone.)
uint32_t SenderSettle(DrumMessage* out) {
  DrumsState& d = Drums();
  const uint32_t now = d.output.load(std::memory_order_acquire);
  if (now == d.senderOutput) return 0;
  d.senderOutput = now;
  return d.sender.Release(0, out, false);
}

}  // namespace

uint32_t DrumsTake(uint64_t upTo, DrumMessage* out, uint32_t capacity) {
  if (capacity < kDrumsTakeMax) return 0;
  DrumsState& d = Drums();
  if (const uint32_t n = SenderSettle(out)) return n;
  if (!d.senderOn.load(std::memory_order_acquire)) {
    d.sender.Forget();
    return 0;
  }
  return d.sender.Take(0, upTo, Place, Channel(), Gate(), out);
}

bool DrumsNextFrame(uint64_t* frame) { return Drums().sender.Next(Place, frame); }

bool DrumsWait(int timeoutMs) {
  DrumsState& d = Drums();
  if (d.sender.Waiting()) return true;
  d.senderAsleep.store(true, std::memory_order_seq_cst);
  // A point queued between the look above and the flag finds no sleeper:
  // look again with the flag up.
  if (!d.sender.Waiting()) {
    pollfd p{d.wakeFd, POLLIN, 0};
    poll(&p, 1, timeoutMs);
  }
  d.senderAsleep.store(false, std::memory_order_seq_cst);
  uint64_t count = 0;
  [[maybe_unused]] const ssize_t n = read(d.wakeFd, &count, sizeof count);
  return d.sender.Waiting();
}

uint32_t DrumsRelease(DrumMessage* out, uint32_t capacity) {
  if (capacity < kDrumsTakeMax) return 0;
  return Drums().sender.Release(static_cast<uint64_t>(OutputClockNow()), out, true);
}

uint64_t DrumsDropped() { return Drums().dropped.load(std::memory_order_relaxed); }

void OutputDrumsEnable(bool on) { Drums().deviceOn.store(on, std::memory_order_release); }

std::optional<std::vector<std::string>> OutputDrumsConnect(const std::vector<std::string>& ports) {
  LayerState& l = Layer();
  std::unique_lock lock(l.api, std::try_to_lock);
  if (!lock.owns_lock()) return std::nullopt;
  std::vector<std::string> connected;
  const bool port = l.out && l.out->HasDrumsPort();
  if (port) connected = l.out->ConnectDrums(ports);
  Drums().devicePort.store(port);
  return connected;
}

bool OutputHasDrumsPort() { return Drums().devicePort.load(); }

uint64_t OutputDrumsWritten() { return Drums().deviceWritten.load(std::memory_order_relaxed); }

}  // namespace ritmello::audio
