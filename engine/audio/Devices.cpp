#include "engine/audio/Devices.h"

#include "engine/audio/Layer.h"

#include <fcntl.h>
#include <portaudio.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace ritmello::audio {
namespace {

constexpr uint32_t kNoSoundPeriodMs = 10;

// Pa_Initialize probes every ALSA plug-in, and ALSA prints what it cannot
// open on stderr; nothing there is ours to report, so stderr is pointed at
// /dev/null for that call only.
bool PortAudioReady() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] {
    fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    if (saved >= 0 && null >= 0) dup2(null, STDERR_FILENO);
    ready = Pa_Initialize() == paNoError;
    if (saved >= 0 && null >= 0) dup2(saved, STDERR_FILENO);
    if (null >= 0) close(null);
    if (saved >= 0) close(saved);
  });
  return ready;
}

// PortAudio output devices in PortAudio's order.
std::vector<PaDeviceIndex> PortAudioOutputs() {
  std::vector<PaDeviceIndex> out;
  if (!PortAudioReady()) return out;
  const PaDeviceIndex count = Pa_GetDeviceCount();
  for (PaDeviceIndex i = 0; i < count; ++i) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
    if (info && info->maxOutputChannels >= 2) out.push_back(i);
  }
  return out;
}

class NoSoundDevice : public DeviceOutput {
 public:
  NoSoundDevice(uint32_t rate, DeviceReader reader) : rate_(rate), reader_(reader) {}
  ~NoSoundDevice() override { Stop(); }
  bool Start() override {
    if (thread_.joinable()) return true;
    running_ = true;
    thread_ = std::thread([this] { Run(); });
    return true;
  }
  void Stop() override {
    running_ = false;
    if (thread_.joinable()) thread_.join();
  }
  uint32_t PeriodFrames() const override { return rate_ * kNoSoundPeriodMs / 1000; }

 private:
  // Consumes as many frames as real time has passed, one period at a time;
  // the count comes from the elapsed time, so sleeping late never drifts.
  void Run() {
    using Clock = std::chrono::steady_clock;
    detail::TryRealTimePriority(75);  // the device reads before the mixer refills, as hardware would
    std::vector<float> scratch(rate_ * 2);
    const Clock::time_point start = Clock::now();
    uint64_t consumed = 0;
    Clock::time_point next = start;
    while (running_) {
      next += std::chrono::milliseconds(kNoSoundPeriodMs);
      std::this_thread::sleep_until(next);
      const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
      const uint64_t due = static_cast<uint64_t>(elapsed) * rate_ / 1000000000ull;
      while (consumed < due) {
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(due - consumed, rate_));
        reader_(scratch.data(), n);
        consumed += n;
      }
    }
  }

  uint32_t rate_;
  DeviceReader reader_;
  std::atomic<bool> running_{false};
  std::thread thread_;
};

class PortAudioDevice : public DeviceOutput {
 public:
  PortAudioDevice(DeviceReader reader) : reader_(reader) {}
  ~PortAudioDevice() override {
    Stop();
    if (stream_) Pa_CloseStream(stream_);
  }
  bool Open(PaDeviceIndex index, uint32_t rate) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
    if (!info) return false;
    PaStreamParameters p{};
    p.device = index;
    p.channelCount = 2;
    p.sampleFormat = paFloat32;
    p.suggestedLatency = info->defaultLowOutputLatency;
    if (Pa_OpenStream(&stream_, nullptr, &p, rate, paFramesPerBufferUnspecified, paNoFlag, &Callback, this) !=
        paNoError) {
      stream_ = nullptr;
      return false;
    }
    const PaStreamInfo* si = Pa_GetStreamInfo(stream_);
    period_ = si ? static_cast<uint32_t>(si->outputLatency * rate) : 0;
    return true;
  }
  bool Start() override { return Pa_IsStreamActive(stream_) == 1 || Pa_StartStream(stream_) == paNoError; }
  void Stop() override {
    if (stream_ && Pa_IsStreamActive(stream_) == 1) Pa_StopStream(stream_);
  }
  uint32_t PeriodFrames() const override { return period_; }

 private:
  static int Callback(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                      PaStreamCallbackFlags, void* user) {
    static_cast<PortAudioDevice*>(user)->reader_(static_cast<float*>(output), static_cast<uint32_t>(frames));
    return paContinue;
  }

  DeviceReader reader_;
  PaStream* stream_ = nullptr;
  uint32_t period_ = 0;
};

}  // namespace

std::vector<std::string> DeviceNames() {
  std::vector<std::string> names = {"No sound", "Default"};
  for (PaDeviceIndex i : PortAudioOutputs()) names.push_back(Pa_GetDeviceInfo(i)->name);
  return names;
}

std::string DeviceHostApi(uint32_t index) {
  if (index < 2) return {};
  const std::vector<PaDeviceIndex> outs = PortAudioOutputs();
  if (index - 2 >= outs.size()) return {};
  const PaHostApiInfo* api = Pa_GetHostApiInfo(Pa_GetDeviceInfo(outs[index - 2])->hostApi);
  return api && api->name ? api->name : "";
}

std::unique_ptr<DeviceOutput> OpenDevice(int32_t index, uint32_t sampleRate, DeviceReader reader) {
  if (index == 0) return std::make_unique<NoSoundDevice>(sampleRate, reader);
  if (!PortAudioReady()) return nullptr;
  PaDeviceIndex pa = paNoDevice;
  if (index == 1) {
    pa = Pa_GetDefaultOutputDevice();
  } else {
    const std::vector<PaDeviceIndex> outs = PortAudioOutputs();
    if (static_cast<size_t>(index - 2) < outs.size()) pa = outs[index - 2];
  }
  if (pa == paNoDevice) return nullptr;
  auto dev = std::make_unique<PortAudioDevice>(reader);
  if (!dev->Open(pa, sampleRate)) return nullptr;
  return dev;
}

}  // namespace ritmello::audio
