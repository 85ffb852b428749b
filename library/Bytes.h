// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Little-endian fields of the raw file images.

#include <cstdint>
#include <cstring>

namespace ritmello::library {

inline void PutU32(uint8_t* at, uint32_t v) {
  // Least significant byte first: 0x12345678 is stored as 78 56 34 12.
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
  at[2] = static_cast<uint8_t>(v >> 16);
  at[3] = static_cast<uint8_t>(v >> 24);
}
// The bits of the two's complement form: -1 is stored as FF FF FF FF.
inline void PutI32(uint8_t* at, int32_t v) { PutU32(at, static_cast<uint32_t>(v)); }

inline uint32_t GetU32(const uint8_t* at) {
  return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 |
         uint32_t(at[3]) << 24;
}
// Reverses PutI32 by reinterpreting the unsigned value.
inline int32_t GetI32(const uint8_t* at) { return static_cast<int32_t>(GetU32(at)); }

}  // namespace ritmello::library
