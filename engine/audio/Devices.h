#pragma once
// Output devices: 0 "No sound" (a thread that consumes frames in real time),
// 1 the system default and 2.. the outputs PortAudio finds. ALSA's own
// messages on stderr are kept quiet.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ritmello::audio {

// Reads interleaved stereo frames for the device; never blocks.
using DeviceReader = void (*)(float* out, uint32_t frames);

// Names of every device, index = device number. GUI thread.
std::vector<std::string> DeviceNames();
// Name of the host API of device `index` ("JACK Audio Connection Kit",
// "ALSA", ...); empty for devices 0 and 1 and past the last one. GUI thread.
std::string DeviceHostApi(uint32_t index);

class DeviceOutput {
 public:
  virtual ~DeviceOutput() = default;
  virtual bool Start() = 0;
  virtual void Stop() = 0;
  // Frames the device asks for at a time (for latency figures).
  virtual uint32_t PeriodFrames() const = 0;
};

// Opens device `index` (already clamped to a valid one); nullptr on failure.
// The reader runs on the device's own thread. GUI thread.
std::unique_ptr<DeviceOutput> OpenDevice(int32_t index, uint32_t sampleRate, DeviceReader reader);

}  // namespace ritmello::audio
