// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/CountIn.h"

#include "library/ProgramSettings.h"

namespace ritmello::library {

CountInSettings LoadCountIn(const ProgramSettings& settings) {
  CountInSettings c;
  // Default 0, range 0..2: a value outside the range reads as 0.
  c.bars = static_cast<int>(settings.GetInt("countin.bars", 0, 0, 2));
  // Any sound other than "spoken", including none, means clicks.
  c.spoken = settings.GetString("countin.sound", "clicks") == "spoken";
  return c;
}

void StoreCountIn(ProgramSettings& settings, const CountInSettings& c) {
  settings.SetInt("countin.bars", c.bars);
  // Writes the same two strings that LoadCountIn compares against.
  settings.Set("countin.sound", c.spoken ? "spoken" : "clicks");
}

}  // namespace ritmello::library
