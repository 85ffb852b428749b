// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The persisted options and the engine options kept with them, one global
// record. Every field is an atomic of its file width: the GUI thread writes,
// the mixing and notification threads read. Values are kept as the file
// holds them; readers take the clamped accessors below, never the raw field.

#include <array>
#include <atomic>
#include <cstdint>
#include <span>
#include <string>

namespace ritmello::library {

inline constexpr int kOptionsFileSize = 54;

struct AppSettingsRecord {
  std::atomic<int32_t> EffectsMode{1};    // offset 0
  std::atomic<uint32_t> BufferMs{250};    // offset 4
  std::atomic<uint32_t> AccStepBpm{2};    // offset 8
  std::atomic<uint32_t> AccEveryBars{1};  // offset 12
  std::atomic<int32_t> Volume{100};       // offset 16; 20 reserved bytes follow
  std::atomic<uint8_t> VibrationLevel{1}; // offset 40
  std::atomic<int32_t> OutputDevice{1};   // offset 41
  std::atomic<int32_t> LastNotifyId{0};   // offset 45
  std::atomic<uint8_t> SaveToGallery{1};  // offset 49
  std::atomic<int32_t> Gain{100};         // offset 50
};

extern AppSettingsRecord AppSettings;

// A plain copy of the ten fields, for building and reading file images.
struct OptionsValues {
  int32_t EffectsMode = 1;
  uint32_t BufferMs = 250;
  uint32_t AccStepBpm = 2;
  uint32_t AccEveryBars = 1;
  int32_t Volume = 100;
  uint8_t VibrationLevel = 1;
  int32_t OutputDevice = 1;
  int32_t LastNotifyId = 0;
  uint8_t SaveToGallery = 1;
  int32_t Gain = 100;
};

// Ranges offered by the options panel.
inline constexpr int32_t kEffectsModeMin = 0, kEffectsModeMax = 2;
inline constexpr uint32_t kBufferMsMin = 20, kBufferMsMax = 1000;
inline constexpr uint32_t kAccMin = 1, kAccMax = 32;
inline constexpr int32_t kVolumeMin = 1, kVolumeMax = 100;
inline constexpr int32_t kGainMin = 50, kGainMax = 200;
inline constexpr uint8_t kVibrationMax = 4;

// Any thread. The stored value clamped into its range.
int32_t EffectsModeUsed();
uint32_t BufferMsUsed();
uint32_t AccStepBpmUsed();
uint32_t AccEveryBarsUsed();
int32_t VolumeUsed();
int32_t GainUsed();
uint8_t VibrationLevelUsed();
bool SaveToGalleryUsed();
// Device numbers below -1 become -1, the audio library's default device.
int32_t OutputDeviceUsed();

// GUI thread.
OptionsValues CurrentOptions();
void SetOptions(const OptionsValues& values);

// Any thread. The 54-byte file image of values (reserved block zero).
std::array<uint8_t, kOptionsFileSize> EncodeOptions(const OptionsValues& values);
// Any thread. Reads the fields that the image holds whole, in file order, over values.
// Returns true when all ten fields (54 bytes) were there.
bool DecodeOptions(std::span<const uint8_t> image, OptionsValues& values);

// GUI thread, start-up. Reads OptionsFilePath into AppSettings. When the file
// is missing, short or unreadable: shows the welcome text, keeps the fields
// read so far, writes the file anew with SaveOptions and sets FirstRun.
// Returns true when the whole file was read.
bool LoadOptions();

// GUI thread. Writes AppSettings to OptionsFilePath, replacing the old file
// only once the new one is complete. On failure shows
// CannotSaveOptionsText(why) and returns false; the old file and the values
// in memory are unchanged. A failure just like the one shown last (same
// file, same reason, no save that worked between) goes to the log only.
bool SaveOptions();

// "ERROR :Cannot save Options to PATH: REASON." and what happens meanwhile.
std::string CannotSaveOptionsText(const std::string& reason);

// Set by LoadOptions when the options file had to be written anew; it keeps
// the notification check of this run from running.
extern std::atomic<bool> FirstRun;

}  // namespace ritmello::library
