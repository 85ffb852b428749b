// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Output set-up: opening the output, the drum SoundFont, volume, gain, the
// effects mode, the device list, the device change and the shutdown. Every
// function here runs on the GUI thread; outcomes go to the diagnostic log.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/audio/AudioLayer.h"
#include "engine/player/Player.h"

namespace ritmello::engine {

// The options InitAudio uses, normally read from AppSettings.
struct OutputOptions {
  int32_t device = 1;
  uint32_t bufferMs = 250;
};

OutputOptions OutputOptionsFromSettings();

// BufferMs / 3 rounded to the nearest whole number, at least 10.
uint32_t UpdatePeriodFor(uint32_t bufferMs);

// The drum SoundFont in the program's data folder.
std::string SoundFontPath();

// Opens the output on the options' device, sets buffer and update period
// and installs the SoundFont at `fontPath` as the default font of streams
// created afterwards (FontHandle of PlayerState). The first form uses
// AppSettings and SoundFontPath().
void InitAudio();
void InitAudio(const OutputOptions& options, const std::string& fontPath);
// InitAudio's two halves: the output with its buffer and update period
// (true when the device opened), and the SoundFont.
bool OpenOutput(const OutputOptions& options);
void LoadSoundFont(const std::string& fontPath);

// Names of output devices 0, 1, 2, ... for the options panel's list; list
// position n is device n.
std::vector<std::string> Read_Audio_Device_Info();

// Volume 1..100 of the current style stream (StreamHandle): volume / 100.
void Set_MidiVol(int32_t volume);
// Gain 50..200 of the SoundFont (FontHandle): gain / 100, for every stream.
void Set_Gain(int32_t gain);

// StyleStreamFlags (the flags of a style stream) is the player's: Player.h.

// The buffer slider applied: streams created from now on use it.
void ApplyBufferMs(uint32_t bufferMs);

// What the device change needs from the rest of the program.
struct DeviceChangeSteps {
  std::function<void()> saveOptions;  // store the options file
  std::function<void()> applyStyle;   // ApplyStyle(CurBank, CurStyle)
  std::function<void(int ms)> wait;   // the pause before restarting; sleeps by default
  std::function<void()> stopPlayer;   // STOP, when the output died under the player
};

// Re-opens the output on `device` when it differs from the stored one:
// store and save, stop and free, reload the style (fails, output closed),
// InitAudio, wait 200 ms, start, reload the style (stopped). Returns
// whether it did.
bool ChangeOutputDevice(int32_t device, const DeviceChangeSteps& steps);
// The same from "stop and free" on, on the stored device; the options
// panel has stored and saved it already.
void ReopenOutput(const DeviceChangeSteps& steps);

// The main window closes: stop and free the output.
void ShutdownAudio();

}  // namespace ritmello::engine
