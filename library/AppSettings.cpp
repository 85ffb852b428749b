// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/AppSettings.h"

#include <algorithm>
#include <string>
#include <vector>

#include "library/Bytes.h"
#include "library/DataFolder.h"
#include "library/FileIO.h"
#include "library/Messages.h"
#include "services/log/DiagnosticLog.h"

namespace ritmello::library {

AppSettingsRecord AppSettings;
std::atomic<bool> FirstRun{false};

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;

template <typename T>
T Clamp(const std::atomic<T>& field, T low, T high) {
  // The stored value is left as it is, so an out-of-range file value is kept and written back
  // unchanged by SaveOptions.
  return std::clamp(field.load(kRelaxed), low, high);
}

// File order: offset and size of each field; the reserved block is read and
// discarded like a field.
enum Field { kEffects, kBuffer, kAccStep, kAccBars, kVolume, kReserved,
             kVibration, kDevice, kNotify, kGallery, kGain, kFieldCount };
struct Slice { size_t offset, size; };
// Offsets and sizes must match EncodeOptions and the header. The last field ends at 50 + 4 = 54,
// which is kOptionsFileSize, and the reserved block spans 20..39.
constexpr Slice kLayout[kFieldCount] = {
    {0, 4}, {4, 4}, {8, 4}, {12, 4}, {16, 4}, {20, 20},
    {40, 1}, {41, 4}, {45, 4}, {49, 1}, {50, 4}};

// Single-byte fields take any byte value. Only the accessors clamp or interpret them.
void ReadField(Field field, const uint8_t* at, OptionsValues& v) {
  switch (field) {
    case kEffects: v.EffectsMode = GetI32(at); break;
    case kBuffer: v.BufferMs = GetU32(at); break;
    case kAccStep: v.AccStepBpm = GetU32(at); break;
    case kAccBars: v.AccEveryBars = GetU32(at); break;
    case kVolume: v.Volume = GetI32(at); break;
    case kReserved: break;
    case kVibration: v.VibrationLevel = at[0]; break;
    case kDevice: v.OutputDevice = GetI32(at); break;
    case kNotify: v.LastNotifyId = GetI32(at); break;
    case kGallery: v.SaveToGallery = at[0]; break;
    case kGain: v.Gain = GetI32(at); break;
    case kFieldCount: break;
  }
}

}  // namespace

int32_t EffectsModeUsed() {
  return Clamp(AppSettings.EffectsMode, kEffectsModeMin, kEffectsModeMax);
}
// Example: a stored BufferMs of 5 reads 20, and 5000 reads 1000.
uint32_t BufferMsUsed() { return Clamp(AppSettings.BufferMs, kBufferMsMin, kBufferMsMax); }
uint32_t AccStepBpmUsed() { return Clamp(AppSettings.AccStepBpm, kAccMin, kAccMax); }
uint32_t AccEveryBarsUsed() { return Clamp(AppSettings.AccEveryBars, kAccMin, kAccMax); }
int32_t VolumeUsed() { return Clamp(AppSettings.Volume, kVolumeMin, kVolumeMax); }
int32_t GainUsed() { return Clamp(AppSettings.Gain, kGainMin, kGainMax); }
uint8_t VibrationLevelUsed() {
  return Clamp(AppSettings.VibrationLevel, uint8_t{0}, kVibrationMax);
}
// Any nonzero byte counts as true.
bool SaveToGalleryUsed() { return AppSettings.SaveToGallery.load(kRelaxed) != 0; }
// Only the lower end is limited: -5 becomes -1, and large numbers pass unchanged.
int32_t OutputDeviceUsed() { return std::max(AppSettings.OutputDevice.load(kRelaxed), -1); }

// These are the raw stored values, not the clamped ones.
OptionsValues CurrentOptions() {
  OptionsValues v;
  v.EffectsMode = AppSettings.EffectsMode.load(kRelaxed);
  v.BufferMs = AppSettings.BufferMs.load(kRelaxed);
  v.AccStepBpm = AppSettings.AccStepBpm.load(kRelaxed);
  v.AccEveryBars = AppSettings.AccEveryBars.load(kRelaxed);
  v.Volume = AppSettings.Volume.load(kRelaxed);
  v.VibrationLevel = AppSettings.VibrationLevel.load(kRelaxed);
  v.OutputDevice = AppSettings.OutputDevice.load(kRelaxed);
  v.LastNotifyId = AppSettings.LastNotifyId.load(kRelaxed);
  v.SaveToGallery = AppSettings.SaveToGallery.load(kRelaxed);
  v.Gain = AppSettings.Gain.load(kRelaxed);
  return v;
}

void SetOptions(const OptionsValues& v) {
  AppSettings.EffectsMode.store(v.EffectsMode, kRelaxed);
  AppSettings.BufferMs.store(v.BufferMs, kRelaxed);
  AppSettings.AccStepBpm.store(v.AccStepBpm, kRelaxed);
  AppSettings.AccEveryBars.store(v.AccEveryBars, kRelaxed);
  AppSettings.Volume.store(v.Volume, kRelaxed);
  AppSettings.VibrationLevel.store(v.VibrationLevel, kRelaxed);
  AppSettings.OutputDevice.store(v.OutputDevice, kRelaxed);
  AppSettings.LastNotifyId.store(v.LastNotifyId, kRelaxed);
  AppSettings.SaveToGallery.store(v.SaveToGallery, kRelaxed);
  AppSettings.Gain.store(v.Gain, kRelaxed);
}

std::array<uint8_t, kOptionsFileSize> EncodeOptions(const OptionsValues& v) {
  // Zero-initialised, so the reserved bytes 20..39 are written as zeros.
  std::array<uint8_t, kOptionsFileSize> image{};
  PutI32(&image[0], v.EffectsMode);
  PutU32(&image[4], v.BufferMs);
  PutU32(&image[8], v.AccStepBpm);
  PutU32(&image[12], v.AccEveryBars);
  PutI32(&image[16], v.Volume);
  image[40] = v.VibrationLevel;
  PutI32(&image[41], v.OutputDevice);
  PutI32(&image[45], v.LastNotifyId);
  image[49] = v.SaveToGallery;
  PutI32(&image[50], v.Gain);
  return image;
}

// Stops at the first field that does not fit. Fields before it are read; later ones keep what
// values held. Example: a 45-byte image reads up to OutputDevice, then returns false at
// LastNotifyId (45 + 4 > 45).
bool DecodeOptions(std::span<const uint8_t> image, OptionsValues& values) {
  for (int f = 0; f < kFieldCount; ++f) {
    const Slice s = kLayout[f];
    // The reserved block counts as a field here, so an image shorter than 40 bytes also leaves
    // VibrationLevel and the later fields unread.
    if (image.size() < s.offset + s.size) return false;
    ReadField(static_cast<Field>(f), image.data() + s.offset, values);
  }
  return true;
}

bool LoadOptions() {
  std::vector<uint8_t> bytes;
  const ReadStatus status = ReadFilePrefix(OptionsFilePath, kOptionsFileSize, bytes);
  // Starting from the current values lets the fields a short file lacks keep their defaults. The
  // fields it does hold are applied even when the load fails.
  OptionsValues values = CurrentOptions();
  // A whole load needs both a full decode and an Ok read status.
  const bool whole = DecodeOptions(bytes, values) && status == ReadStatus::Ok;
  SetOptions(values);
  if (whole) return true;

  if (status == ReadStatus::NotAFile) {
    LogTagged("Options file is not a regular file (FIFO, device or folder)",
              OptionsFilePath.string());
    // A FIFO or device is moved aside unread so that the options can be
    // written anew; a folder may hold the user's things and stays.
    std::error_code error;
    if (!std::filesystem::is_directory(OptionsFilePath, error))
      LogTagged("Options", KeepDamagedFile(OptionsFilePath, {}, kDamagedSuffix));
  } else {
    // Every other failing status lands here, with the number of bytes actually read.
    LogInt("Options file incomplete, bytes read", static_cast<int32_t>(bytes.size()));
  }
  ShowMessage(WelcomeText());
  // Writes the merged values at once, so the next start finds a whole file. FirstRun is set only
  // on this path.
  SaveOptions();
  FirstRun.store(true, kRelaxed);
  return false;
}

std::string CannotSaveOptionsText(const std::string& reason) {
  return std::string(kCannotSaveOptions) + " to " + OptionsFilePath.string() + ": " + reason +
         ". The options stay as they are set until Ritmello closes.";
}

namespace {
// The failure last shown; cleared by a save that works.
std::string g_toldSaveFailure;
}  // namespace

bool SaveOptions() {
  // Encodes the raw values, so unclamped settings are saved as they stand.
  const auto image = EncodeOptions(CurrentOptions());
  std::string reason;
  if (WriteFileAtomically(OptionsFilePath, image, &reason)) {
    g_toldSaveFailure.clear();
    return true;
  }
  // When the folder could not be made, that cause replaces the write error in the message.
  if (!DataFolderProblem.empty())
    reason = "the folder " + DataFolder.string() + " cannot be made (" + DataFolderProblem + ")";
  LogTagged("Options not saved", OptionsFilePath.string() + ": " + reason);
  // Told once: a folder that cannot be written fails every later save the
  // same way, and the options keep working in memory meanwhile.
  const std::string text = CannotSaveOptionsText(reason);
  // The whole text is compared, so a new path or reason is shown again. A save that works clears
  // the memory, so the same failure after a success is shown again too.
  if (text != g_toldSaveFailure) {
    g_toldSaveFailure = text;
    ShowMessage(text);
  }
  return false;
}

}  // namespace ritmello::library
