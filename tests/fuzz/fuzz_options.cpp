// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: an options file image of any bytes, read and used as
// start-up reads and uses it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "library/AppSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ritmello::library;
  OptionsValues values;
  const bool whole = DecodeOptions({data, size}, values);
  if (whole != (size >= size_t(kOptionsFileSize))) std::abort();
  SetOptions(values);
  // The values used are within what the options panel offers.
  if (VolumeUsed() < kVolumeMin || VolumeUsed() > kVolumeMax) std::abort();
  if (GainUsed() < kGainMin || GainUsed() > kGainMax) std::abort();
  if (AccStepBpmUsed() < kAccMin || AccStepBpmUsed() > kAccMax) std::abort();
  if (BufferMsUsed() < kBufferMsMin || BufferMsUsed() > kBufferMsMax) std::abort();
  (void)EffectsModeUsed();
  (void)OutputDeviceUsed();
  // Written back, a whole file reads back the same.
  if (whole) {
    const auto image = EncodeOptions(values);
    OptionsValues again;
    if (!DecodeOptions(image, again) || EncodeOptions(again) != image) std::abort();
  }
  return 0;
}
