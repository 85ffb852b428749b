#include "engine/audio/Devices.h"

#include "engine/audio/Layer.h"

#include <fcntl.h>
#include <pa_jack.h>
#include <portaudio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace ritmello::audio {
namespace {

constexpr uint32_t kNoSoundPeriodMs = 10;

std::string lastOpenError;  // GUI thread

// One use of PortAudio. PortAudio counts its initialisations: the first
// builds the device list (and on JACK opens our client), the last
// Pa_Terminate closes everything. A session is held while a device is open
// and for each look at the device list, so the list is read afresh whenever
// no device is open, and a JACK client never outlives our output.
class PortAudioSession {
 public:
  PortAudioSession() {
    // Seen in a patchbay as "Ritmello"; JACK appends "-01", ... for a
    // second running copy.
    PaJack_SetClientName("Ritmello");
    // Pa_Initialize probes every ALSA plug-in, and ALSA prints what it
    // cannot open on stderr; nothing there is ours to report, so stderr is
    // pointed at /dev/null for that call only.
    fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    if (saved >= 0 && null >= 0) dup2(null, STDERR_FILENO);
    error_ = Pa_Initialize();
    if (saved >= 0 && null >= 0) dup2(saved, STDERR_FILENO);
    if (null >= 0) close(null);
    if (saved >= 0) close(saved);
  }
  ~PortAudioSession() {
    if (error_ == paNoError) Pa_Terminate();
  }
  PortAudioSession(const PortAudioSession&) = delete;
  PortAudioSession& operator=(const PortAudioSession&) = delete;
  bool Ready() const { return error_ == paNoError; }
  PaError Error() const { return error_; }

 private:
  PaError error_;
};

// Stereo outputs in PortAudio's order: host API by host API, each in the
// order its host lists them, which stays the same from run to run.
std::vector<PaDeviceIndex> PortAudioOutputs() {
  std::vector<PaDeviceIndex> out;
  const PaDeviceIndex count = Pa_GetDeviceCount();
  for (PaDeviceIndex i = 0; i < count; ++i) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
    if (info && info->maxOutputChannels >= 2) out.push_back(i);
  }
  return out;
}

std::string HostName(PaHostApiIndex api) {
  const PaHostApiInfo* info = Pa_GetHostApiInfo(api);
  if (!info) return "?";
  switch (info->type) {
    case paALSA: return "ALSA";
    case paJACK: return "JACK";
    case paOSS: return "OSS";
    default: return info->name ? info->name : "?";
  }
}

// ALSA names end in the card's address, " (hw:0,0)"; it says nothing to a
// musician and is dropped unless two devices would then read the same.
std::string WithoutHwAddress(const std::string& name) {
  const size_t at = name.rfind(" (hw:");
  if (at == std::string::npos || name.back() != ')') return name;
  return name.substr(0, at);
}

std::vector<std::string> OutputNames(const std::vector<PaDeviceIndex>& outs) {
  std::vector<std::string> full, shortNames;
  for (PaDeviceIndex i : outs) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
    const std::string host = HostName(info->hostApi) + ": ";
    full.push_back(host + info->name);
    shortNames.push_back(host + WithoutHwAddress(info->name));
  }
  for (size_t i = 0; i < shortNames.size(); ++i) {
    if (std::count(shortNames.begin(), shortNames.end(), shortNames[i]) > 1) shortNames[i] = full[i];
  }
  return shortNames;
}

std::string PortAudioErrorText(PaError err) {
  if (err == paUnanticipatedHostError) {
    const PaHostErrorInfo* host = Pa_GetLastHostErrorInfo();
    if (host && host->errorText && *host->errorText) return host->errorText;
  }
  return Pa_GetErrorText(err);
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
  explicit PortAudioDevice(DeviceReader reader) : reader_(reader) {}
  ~PortAudioDevice() override {
    Stop();
    if (stream_) Pa_CloseStream(stream_);
  }
  // Opens device `index` (1 the default, 2.. the outputs); on failure
  // lastOpenError says why.
  bool Open(int32_t index, uint32_t rate) {
    if (!session_.Ready()) return Failed("PortAudio did not start: " + PortAudioErrorText(session_.Error()));
    PaDeviceIndex pa = paNoDevice;
    std::string name = "the default output";
    if (index == 1) {
      pa = Pa_GetDefaultOutputDevice();
    } else {
      const std::vector<PaDeviceIndex> outs = PortAudioOutputs();
      if (static_cast<size_t>(index - 2) < outs.size()) {
        pa = outs[index - 2];
        name = OutputNames(outs)[index - 2];
      }
    }
    if (pa == paNoDevice) return Failed(index == 1 ? "No default output device" : "The device is no longer there");
    const PaDeviceInfo* info = Pa_GetDeviceInfo(pa);
    if (!info) return Failed("The device is no longer there");
    PaStreamParameters p{};
    p.device = index;
    p.channelCount = 2;
    p.sampleFormat = paFloat32;
    p.suggestedLatency = info->defaultLowOutputLatency;
    const PaError err =
        Pa_OpenStream(&stream_, nullptr, &p, rate, paFramesPerBufferUnspecified, paNoFlag, &Callback, this);
    if (err != paNoError) {
      stream_ = nullptr;
      return Failed(name + ": " + PortAudioErrorText(err));
    }
    const PaStreamInfo* si = Pa_GetStreamInfo(stream_);
    period_ = si ? static_cast<uint32_t>(si->outputLatency * rate) : 0;
    return true;
  }
  bool Start() override {
    if (Pa_IsStreamActive(stream_) == 1) return true;
    const PaError err = Pa_StartStream(stream_);
    if (err == paNoError) return true;
    Failed("The device did not start: " + PortAudioErrorText(err));
    return false;
  }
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

  static bool Failed(std::string why) {
    lastOpenError = std::move(why);
    return false;
  }

  PortAudioSession session_;  // first member: PortAudio outlives the stream
  DeviceReader reader_;
  PaStream* stream_ = nullptr;
  uint32_t period_ = 0;
};

}  // namespace

std::vector<std::string> DeviceNames() {
  std::vector<std::string> names = {"No sound", "Default"};
  PortAudioSession session;
  if (!session.Ready()) return names;
  for (std::string& name : OutputNames(PortAudioOutputs())) names.push_back(std::move(name));
  return names;
}

std::unique_ptr<DeviceOutput> OpenDevice(int32_t index, uint32_t sampleRate, DeviceReader reader) {
  lastOpenError.clear();
  if (index == 0) return std::make_unique<NoSoundDevice>(sampleRate, reader);
  auto dev = std::make_unique<PortAudioDevice>(reader);
  if (!dev->Open(index, sampleRate)) return nullptr;
  return dev;
}

const std::string& LastOpenError() { return lastOpenError; }

}  // namespace ritmello::audio
