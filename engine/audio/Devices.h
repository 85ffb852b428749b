// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Output devices: 0 "No sound" (a thread that consumes frames in real time),
// 1 the system default and 2.. the stereo outputs PortAudio finds, named
// "HOST: device" ("ALSA: HDA Intel PCH: ALC892 Analog", "JACK: system").
// PortAudio runs only while a device is open or the list is read, so the
// list is fresh and a JACK client ("Ritmello") lives only with our output.
// ALSA's own messages on stderr are kept quiet.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ritmello::audio {

// Reads interleaved stereo frames for the device: the main output and the
// monitor (nullptr for a device without one); never blocks.
using DeviceReader = void (*)(float* main, float* monitor, uint32_t frames);

// Names of every device, index = device number. GUI thread.
std::vector<std::string> DeviceNames();
// The device number of the output named `name` as DeviceNames gives it; -1
// when it is not there. A JACK client is looked for on the server first, so
// one that is away costs no PortAudio session. GUI thread.
int32_t DeviceIndexByName(const std::string& name);
// Name of the host API of device `index` ("JACK Audio Connection Kit",
// "ALSA", ...); empty for devices 0 and 1 and past the last one. GUI thread.
std::string DeviceHostApi(uint32_t index);

// "HOST: device" for each output, as the list shows them. Any thread.
struct HostDevice {
  std::string host;  // "ALSA", "JACK", "OSS", ...
  std::string name;  // the host's own name of the device
};
std::vector<std::string> DeviceLabels(const std::vector<HostDevice>& devices);

class DeviceOutput {
 public:
  virtual ~DeviceOutput() = default;
  virtual bool Start() = 0;
  virtual void Stop() = 0;
  // Frames the device asks for at a time (for latency figures).
  virtual uint32_t PeriodFrames() const = 0;
  // The rate the device plays at: the one asked for where the device takes
  // it, else the device's own (a JACK server's, 48 kHz on most ALSA cards).
  virtual uint32_t SampleRate() const = 0;
  // Why the open device no longer plays as opened ("The JACK server
  // stopped"); empty while it does. GUI thread.
  virtual std::string Problem() const { return {}; }
  // Where the monitor output goes ("JACK: Ritmello:monitor_1/2", "channels
  // 3/4"); empty when the device has none. GUI thread.
  virtual std::string MonitorPlace() const { return {}; }
  // A MIDI clock port of the device's own (a JACK output has one), written
  // inside the device cycle from TakeDeviceClock. GUI thread, under the
  // layer's lock.
  virtual bool HasClockPort() const { return false; }
  // Connects the clock port to these MIDI inputs ("client:port") and
  // disconnects it from those it connected earlier and are no longer
  // listed; returns the listed ports it is connected to now.
  virtual std::vector<std::string> ConnectClock(const std::vector<std::string>&) { return {}; }
  // A MIDI port of the device's own for the drums (a JACK output has one),
  // written inside the device cycle from TakeDeviceDrums; connected as the
  // clock port is. GUI thread, under the layer's lock.
  virtual bool HasDrumsPort() const { return false; }
  virtual std::vector<std::string> ConnectDrums(const std::vector<std::string>&) { return {}; }
};

// Opens device `index` (already clamped to a valid one) at `sampleRate` if
// the device takes it, with about `bufferMs` of output latency where the
// device has a buffer of its own (ALSA; a JACK server's period rules
// there); nullptr on failure. The reader runs on the device's own thread.
// GUI thread.
std::unique_ptr<DeviceOutput> OpenDevice(int32_t index, uint32_t sampleRate, uint32_t bufferMs,
                                         DeviceReader reader);
// Why the last OpenDevice or Start failed, in one line; empty after a
// success. GUI thread.
const std::string& LastOpenError();

}  // namespace ritmello::audio
