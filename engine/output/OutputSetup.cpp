// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/output/OutputSetup.h"
#include "library/ProgramFolder.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "engine/audio/Devices.h"
#include "engine/player/PlayerState.h"
#include "library/AppSettings.h"
#include "services/log/DiagnosticLog.h"

namespace ritmello::engine {

namespace audio = ritmello::audio;

OutputOptions OutputOptionsFromSettings() {
  OutputOptions o;
  o.device = library::AppSettings.OutputDevice.load(std::memory_order_relaxed);
  o.bufferMs = library::AppSettings.BufferMs.load(std::memory_order_relaxed);
  return o;
}

uint32_t UpdatePeriodFor(uint32_t bufferMs) {
  const uint32_t period = static_cast<uint32_t>((uint64_t{bufferMs} * 2 + 3) / 6);
  return period <= 9 ? 10 : period;
}

std::string SoundFontPath() { return library::ProgramDataFolder() + "sbankdrum.dat"; }

void InitAudio() { InitAudio(OutputOptionsFromSettings(), SoundFontPath()); }

void InitAudio(const OutputOptions& options, const std::string& fontPath) {
  OpenOutput(options);
  LoadSoundFont(fontPath);
}

bool OpenOutput(const OutputOptions& options) {
  Log("start bass init");
  // A device that fails leaves the output closed, and the later calls fail
  // without effect. A device number out of range is taken as the system
  // default by the audio layer.
  // The buffer is the device's output latency: set before the device opens.
  // A buffer of 0 or of 10^9 ms is clamped by the audio layer (10 .. 5000
  // ms; update period 5 .. 100 ms).
  const uint32_t period = UpdatePeriodFor(options.bufferMs);
  audio::SetConfig(audio::Config::BufferMs, options.bufferMs);
  audio::SetConfig(audio::Config::UpdatePeriodMs, period);
  const bool opened = audio::OutputInit(options.device, audio::kDefaultSampleRate);
  audio::Update(period);
  return opened;
}

void LoadSoundFont(const std::string& fontPath) {
  Log(fontPath);
  std::error_code ec;
  LogBool("sbankdrum EXIST", std::filesystem::exists(fontPath, ec));
  const audio::Handle font = audio::FontInit(fontPath);
  LogUInt("sfont err ", static_cast<uint32_t>(audio::LastError()));

  if (font != 0) {
    const audio::FontEntry entry{font, -1, 0};
    LogBool("font free", audio::FontFree(PlayerState.FontHandle.load()));
    PlayerState.FontHandle.store(font);
    if (audio::StreamSetFonts(PlayerState.StreamHandle.load(), &entry, 1))
      Log("Stream set fonts ok");
    else
      Log("!Stream set fonts KO");
    if (audio::FontLoad(font, -1, -1))
      Log("Font load ok");
    else
      Log("!font load KO");
  }
  Log("fine bass init");
}

std::vector<std::string> Read_Audio_Device_Info() {
  // The whole list at once: asking device by device would read it afresh
  // each time.
  std::vector<std::string> names = audio::DeviceNames();
  if (names.size() > 256) names.resize(256);
  return names;
}

void Set_MidiVol(int32_t volume) {
  const int32_t v = std::clamp(volume, 1, 100);  // 0 would silence for good
  // Each stream keeps its song's level over the volume.
  audio::ChannelSetVolume(PlayerState.StreamHandle.load(),
                          static_cast<float>(v) / 100.0f * PlayerState.LevelFactor.load());
  // A style waiting to start where this one ends plays at the same volume.
  const uint32_t next = PlayerState.NextStreamHandle.load();
  if (next != 0 && next != kAdopting)
    audio::ChannelSetVolume(next, static_cast<float>(v) / 100.0f * PlayerState.NextLevelFactor.load());
}

void Set_Gain(int32_t gain) {
  const int32_t g = std::clamp(gain, 50, 200);
  audio::FontSetVolume(PlayerState.FontHandle.load(), static_cast<float>(g) / 100.0f);
}

void ApplyBufferMs(uint32_t bufferMs) { audio::SetConfig(audio::Config::BufferMs, bufferMs); }

bool ChangeOutputDevice(int32_t device, const DeviceChangeSteps& steps) {
  if (device == library::AppSettings.OutputDevice.load()) return false;
  library::AppSettings.OutputDevice.store(device);
  if (steps.saveOptions) steps.saveOptions();
  ReopenOutput(steps);
  return true;
}

void ReopenOutput(const DeviceChangeSteps& steps) {
  audio::OutputStop();
  audio::OutputFree();
  // The output is closed: the style's stream cannot be created and
  // StreamHandle becomes 0, so InitAudio installs the default font.
  if (steps.applyStyle) steps.applyStyle();
  InitAudio();
  if (steps.wait)
    steps.wait(200);
  else
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  audio::OutputStart();
  if (steps.applyStyle) steps.applyStyle();
}

void ShutdownAudio() {
  Log("form close");
  audio::OutputStop();
  Log("bassStop");
  audio::OutputFree();
  Log("bassFree");
}

}  // namespace ritmello::engine
