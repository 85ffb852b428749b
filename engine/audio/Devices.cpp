// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/audio/Devices.h"

#include "engine/audio/JackOutput.h"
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
constexpr const char* kJackHangs = "The JACK server does not answer: restart it, or choose another output";

// One use of PortAudio. PortAudio counts its initialisations: the first
// builds the device list, the last Pa_Terminate closes everything. A
// session is held while a PortAudio device is open and for each look at the
// device list, so the list is read afresh whenever no device is open.
// While a session lasts PortAudio's own JACK host (unused: JACK outputs are
// ours) holds a JACK client of its own.
class PortAudioSession {
 public:
  PortAudioSession() {
    detail::CloseDeadJackClients();  // PortAudio asks libjack for a client
    // and would wait for ever on a server that does not answer: without
    // PortAudio (no ALSA outputs) until the server answers or is gone.
    if (detail::JackServerHangs()) {
      jackHangs_ = true;
      error_ = paInternalError;
      return;
    }
    // That client, too, is "Ritmello" in a patchbay, not "PortAudio".
    PaJack_SetClientName(detail::kJackClientName);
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
  bool JackHangs() const { return jackHangs_; }

 private:
  PaError error_;
  bool jackHangs_ = false;
};

bool OnJack(const PaDeviceInfo* info) {
  const PaHostApiInfo* api = Pa_GetHostApiInfo(info->hostApi);
  return api && api->type == paJACK;
}

// Stereo outputs in PortAudio's order: host API by host API, each in the
// order its host lists them, which stays the same from run to run. JACK's
// are left to our own JACK output.
std::vector<PaDeviceIndex> PortAudioOutputs() {
  std::vector<PaDeviceIndex> out;
  const PaDeviceIndex count = Pa_GetDeviceCount();
  for (PaDeviceIndex i = 0; i < count; ++i) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
    if (info && info->maxOutputChannels >= 2 && !OnJack(info)) out.push_back(i);
  }
  return out;
}

// Devices 2.. : PortAudio's outputs, then the JACK clients that take sound.
// Read inside a PortAudio session.
struct OutputList {
  std::vector<PaDeviceIndex> portAudio;
  std::vector<std::string> jack;
};

OutputList ReadOutputs() {
  return {PortAudioOutputs(), detail::JackTargets()};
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

std::vector<std::string> OutputNames(const std::vector<PaDeviceIndex>& outs) {
  std::vector<HostDevice> devices;
  for (PaDeviceIndex i : outs) devices.push_back({HostName(Pa_GetDeviceInfo(i)->hostApi), Pa_GetDeviceInfo(i)->name});
  return DeviceLabels(devices);
}

std::string PortAudioErrorText(PaError err) {
  if (err == paUnanticipatedHostError) {
    const PaHostErrorInfo* host = Pa_GetLastHostErrorInfo();
    if (host && host->errorText && *host->errorText) return host->errorText;
  }
  return Pa_GetErrorText(err);
}

bool Failed(std::string why) {
  lastOpenError = std::move(why);
  return false;
}

class NoSoundDevice : public DeviceOutput {
 public:
  NoSoundDevice(uint32_t rate, uint32_t bufferMs, DeviceReader reader)
      : rate_(rate), bufferMs_(bufferMs), reader_(reader) {}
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
  uint32_t SampleRate() const override { return rate_; }

 private:
  // Consumes as many frames as real time has passed, one period at a time;
  // the count comes from the elapsed time, so sleeping late never drifts. A
  // read that comes later than a device buffer of `bufferMs` would have
  // lasted is an underrun, as it would be on hardware.
  void Run() {
    using Clock = std::chrono::steady_clock;
    detail::TryRealTimePriority(75);
    std::vector<float> scratch(size_t{PeriodFrames()} * 2);
    const Clock::time_point start = Clock::now();
    const uint64_t late = uint64_t{rate_} * (bufferMs_ + kNoSoundPeriodMs) / 1000;
    uint64_t consumed = 0;
    Clock::time_point next = start;
    while (running_) {
      next += std::chrono::milliseconds(kNoSoundPeriodMs);
      std::this_thread::sleep_until(next);
      const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
      const uint64_t due = static_cast<uint64_t>(elapsed) * rate_ / 1000000000ull;
      if (due > consumed + late) detail::CountUnderrun();
      // A late device catches up in reads of a period, as hardware does.
      while (consumed < due && running_) {
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(due - consumed, PeriodFrames()));
        reader_(scratch.data(), nullptr, n);
        consumed += n;
      }
    }
  }

  uint32_t rate_;
  uint32_t bufferMs_;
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
  bool Ready() const { return session_.Ready(); }
  bool JackHangs() const { return session_.JackHangs(); }
  // Opens PortAudio device `pa`, named `name` in messages; on failure
  // lastOpenError says why.
  bool Open(PaDeviceIndex pa, const std::string& name, uint32_t wanted, uint32_t bufferMs) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(pa);
    if (!info) return Failed(name + ": the device is no longer there");
    PaStreamParameters p{};
    p.device = pa;
    // A card's own device with four outputs or more: the monitor on its
    // channels 3/4. ALSA's plug-ins (default, pulse, pipewire, dmix) stay on
    // two: they may mix channels 3/4 back into the speakers.
    const bool ownCard = HostName(info->hostApi) == "ALSA" && std::string(info->name).find("(hw:") != std::string::npos;
    channels_ = ownCard && info->maxOutputChannels >= 4 ? 4 : 2;
    p.channelCount = channels_;
    p.sampleFormat = paFloat32;
    // The buffer setting is the output latency the device keeps: the
    // margin against underruns, and the delay from a read to the speaker.
    p.suggestedLatency = std::max(info->defaultLowOutputLatency, bufferMs / 1000.0);
    // The rate asked for where the card takes it, else 48 kHz (most cards'
    // own), else whatever the device says is its own.
    uint32_t rate = wanted;
    for (const double r : {double(wanted), 48000.0, info->defaultSampleRate}) {
      if (Pa_IsFormatSupported(nullptr, &p, r) == paFormatIsSupported) {
        rate = static_cast<uint32_t>(r);
        break;
      }
    }
    rate_ = rate;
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
  uint32_t SampleRate() const override { return rate_; }
  std::string MonitorPlace() const override { return channels_ == 4 ? "channels 3/4" : ""; }

 private:
  static constexpr uint32_t kChunkFrames = 4096;

  static int Callback(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                      PaStreamCallbackFlags status, void* user) {
    if (status & paOutputUnderflow) detail::CountUnderrun();
    auto* self = static_cast<PortAudioDevice*>(user);
    auto* out = static_cast<float*>(output);
    if (self->channels_ == 2) {
      self->reader_(out, nullptr, static_cast<uint32_t>(frames));
      return paContinue;
    }
    // Four channels: the main output on 1/2, the monitor on 3/4.
    for (unsigned long done = 0; done < frames;) {
      const auto n = static_cast<uint32_t>(std::min<unsigned long>(frames - done, kChunkFrames));
      self->reader_(self->main_.data(), self->monitor_.data(), n);
      float* o = out + 4 * done;
      for (uint32_t i = 0; i < n; ++i) {
        o[4 * i] = self->main_[2 * i];
        o[4 * i + 1] = self->main_[2 * i + 1];
        o[4 * i + 2] = self->monitor_[2 * i];
        o[4 * i + 3] = self->monitor_[2 * i + 1];
      }
      done += n;
    }
    return paContinue;
  }


  PortAudioSession session_;  // first member: PortAudio outlives the stream
  DeviceReader reader_;
  PaStream* stream_ = nullptr;
  uint32_t period_ = 0;
  uint32_t rate_ = 0;
  int channels_ = 2;
  std::vector<float> main_ = std::vector<float>(2 * kChunkFrames);
  std::vector<float> monitor_ = std::vector<float>(2 * kChunkFrames);
};

}  // namespace

// ALSA names end in the card's address, " (hw:0,0)"; it says nothing to a
// musician and is dropped unless two devices would then read the same.
std::vector<std::string> DeviceLabels(const std::vector<HostDevice>& devices) {
  std::vector<std::string> full, labels;
  for (const HostDevice& d : devices) {
    full.push_back(d.host + ": " + d.name);
    const size_t at = d.name.rfind(" (hw:");
    const bool address = at != std::string::npos && d.name.back() == ')';
    labels.push_back(d.host + ": " + (address ? d.name.substr(0, at) : d.name));
  }
  const std::vector<std::string> shortLabels = labels;
  for (size_t i = 0; i < labels.size(); ++i) {
    if (std::count(shortLabels.begin(), shortLabels.end(), shortLabels[i]) > 1) labels[i] = full[i];
  }
  return labels;
}

std::vector<std::string> DeviceNames() {
  std::vector<std::string> names = {"No sound", "Default"};
  PortAudioSession session;
  const OutputList outs = session.Ready() ? ReadOutputs() : OutputList{{}, detail::JackTargets()};
  for (std::string& name : OutputNames(outs.portAudio)) names.push_back(std::move(name));
  for (const std::string& client : outs.jack) names.push_back("JACK: " + client);
  return names;
}

int32_t DeviceIndexByName(const std::string& name) {
  if (name == "No sound") return kDeviceNoSound;
  if (name == "Default") return kDeviceDefault;
  const std::string jack = "JACK: ";
  if (name.compare(0, jack.size(), jack) == 0) {
    const std::vector<std::string> clients = detail::JackTargets();
    if (std::find(clients.begin(), clients.end(), name.substr(jack.size())) == clients.end()) return -1;
  }
  const std::vector<std::string> names = DeviceNames();
  const auto it = std::find(names.begin() + 2, names.end(), name);
  return it == names.end() ? -1 : static_cast<int32_t>(it - names.begin());
}

std::string DeviceHostApi(uint32_t index) {
  if (index < 2) return {};
  const std::vector<PaDeviceIndex> outs = PortAudioOutputs();
  if (index - 2 >= outs.size()) return {};
  const PaHostApiInfo* api = Pa_GetHostApiInfo(Pa_GetDeviceInfo(outs[index - 2])->hostApi);
  return api && api->name ? api->name : "";
}

std::unique_ptr<DeviceOutput> OpenDevice(int32_t index, uint32_t sampleRate, uint32_t bufferMs,
                                         DeviceReader reader) {
  lastOpenError.clear();
  if (index == 0) return std::make_unique<NoSoundDevice>(sampleRate, bufferMs, reader);
  // The device's own PortAudio session: the list read here stays valid
  // while the device is open.
  auto dev = std::make_unique<PortAudioDevice>(reader);
  const OutputList outs = dev->Ready() ? ReadOutputs() : OutputList{{}, detail::JackTargets()};
  std::string jackTarget;
  PaDeviceIndex pa = paNoDevice;
  std::string name;
  const size_t n = static_cast<size_t>(index - 2);
  if (index == 1) {
    pa = dev->Ready() ? Pa_GetDefaultOutputDevice() : paNoDevice;
    name = "The default output";
    // Only a JACK server, or PortAudio's default on it: our JACK output.
    if ((pa == paNoDevice || OnJack(Pa_GetDeviceInfo(pa))) && !outs.jack.empty()) jackTarget = outs.jack.front();
  } else if (n < outs.portAudio.size()) {
    pa = outs.portAudio[n];
    name = OutputNames(outs.portAudio)[n];
  } else if (n - outs.portAudio.size() < outs.jack.size()) {
    jackTarget = outs.jack[n - outs.portAudio.size()];
  }
  if (!jackTarget.empty()) {
    dev.reset();  // no PortAudio session while on JACK
    std::string why;
    std::unique_ptr<DeviceOutput> jack = detail::OpenJack(jackTarget, reader, &why);
    if (!jack) Failed("JACK: " + jackTarget + ": " + why);
    return jack;
  }
  if (!dev->Ready())
    return Failed(dev->JackHangs() ? kJackHangs : "PortAudio did not start"), nullptr;
  if (pa == paNoDevice) return Failed(index == 1 ? "No default output device" : "The device is no longer there"), nullptr;
  if (!dev->Open(pa, name, sampleRate, bufferMs)) return nullptr;
  return dev;
}

const std::string& LastOpenError() { return lastOpenError; }

}  // namespace ritmello::audio
