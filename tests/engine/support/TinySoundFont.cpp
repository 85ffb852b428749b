// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/engine/support/TinySoundFont.h"

#include <cmath>
#include <cstring>

namespace ritmello::testing {
namespace {

// Little-endian, low byte first: 0x12345678 goes out as 78 56 34 12, the byte order of every RIFF
// and SoundFont field written here.
void Put32(Bytes& out, uint32_t v) {
  for (int s = 0; s < 32; s += 8) out.push_back(static_cast<uint8_t>(v >> s));
}
void Put16(Bytes& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
// Writes exactly size bytes: the name's characters, then zeros. A name of size characters or more
// gets no terminating zero, and a longer one is cut.
void PutName(Bytes& out, const char* name, size_t size) {
  for (size_t i = 0; i < size; ++i) out.push_back(i < std::strlen(name) ? static_cast<uint8_t>(name[i]) : 0);
}

// A RIFF chunk is a four-byte id, the body's length, the body, then one zero byte when that length
// is odd. The length does not count the pad, so a 5-byte body gives 14 bytes with size 5.
Bytes Chunk(const char* id, const Bytes& body) {
  Bytes out(id, id + 4);
  Put32(out, static_cast<uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  if (body.size() % 2) out.push_back(0);
  return out;
}

// The LIST's length covers its four-byte type as well as every chunk inside it.
Bytes List(const char* type, std::initializer_list<Bytes> chunks) {
  Bytes body(type, type + 4);
  for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
  return Chunk("LIST", body);
}

// Frame 0 is cos(0)·exp(0) = 1, so it gets the full 30000. The 2 kHz tone is computed for 44100 Hz
// and falls to about 37% by frame 300. The 46 trailing frames stay zero, as SoundFont sample data
// follows each sample with zero frames.
Bytes Samples() {
  Bytes out;
  for (int i = 0; i < kClickFrames + 46; ++i) {
    double v = 0.0;
    if (i < kClickFrames) v = std::cos(2.0 * M_PI * 2000.0 * i / 44100.0) * std::exp(-i / 300.0);
    Put16(out, static_cast<uint16_t>(static_cast<int16_t>(std::lround(v * 30000.0))));
  }
  return out;
}

// Each record is 38 bytes. Preset i starts at bag i, and the closing EOP record's bag 2 ends
// preset 1's range.
Bytes Presets() {
  Bytes phdr;
  const uint16_t banks[] = {0, 128};
  for (int i = 0; i < 2; ++i) {
    PutName(phdr, i == 0 ? "Click" : "Click Kit", 20);
    Put16(phdr, 0);
    Put16(phdr, banks[i]);
    Put16(phdr, static_cast<uint16_t>(i));  // one bag each
    Put32(phdr, 0);
    Put32(phdr, 0);
    Put32(phdr, 0);
  }
  PutName(phdr, "EOP", 20);
  Put16(phdr, 0);
  Put16(phdr, 0);
  Put16(phdr, 2);
  Put32(phdr, 0);
  Put32(phdr, 0);
  Put32(phdr, 0);
  return phdr;
}

}  // namespace

Bytes TinySoundFont() {
  Bytes info = List("INFO", {Chunk("ifil", {2, 0, 1, 0}), Chunk("isng", Bytes{'E', 'M', 'U', '8', '0', '0', '0', 0}),
                             Chunk("INAM", Bytes{'T', 'i', 'n', 'y', 0, 0})});
  Bytes sdta = List("sdta", {Chunk("smpl", Samples())});

  Bytes pbag, pgen, inst, ibag, igen, shdr, mod(10, 0);
  // Two preset zones (one per preset), each naming instrument 0.
  for (uint16_t i = 0; i < 3; ++i) {
    // Three bag records, with generator index i each: zone 0 holds generator 0, zone 1 holds
    // generator 1, and the third record closes the list.
    Put16(pbag, i);
    Put16(pbag, 0);
  }
  for (int i = 0; i < 2; ++i) {
    Put16(pgen, 41);
    Put16(pgen, 0);
  }
  Put32(pgen, 0);
  PutName(inst, "Click", 20);
  Put16(inst, 0);
  PutName(inst, "EOI", 20);
  Put16(inst, 1);
  Put16(ibag, 0);
  Put16(ibag, 0);
  // The closing bag's generator index 3 gives the one instrument zone the three generators written
  // below.
  Put16(ibag, 3);
  Put16(ibag, 0);
  // keyRange 0-127, scaleTuning 0 (same pitch on every key), sampleID 0.
  Put16(igen, 43);
  igen.push_back(0);
  igen.push_back(127);
  Put16(igen, 56);
  Put16(igen, 0);
  Put16(igen, 53);
  Put16(igen, 0);
  Put32(igen, 0);
  PutName(shdr, "click", 20);
  Put32(shdr, 0);
  Put32(shdr, kClickFrames);
  Put32(shdr, 0);
  Put32(shdr, 0);
  Put32(shdr, 44100);
  shdr.push_back(60);
  shdr.push_back(0);
  Put16(shdr, 0);
  Put16(shdr, 1);
  // The closing EOS record is its name padded with zeros to the whole 46 bytes of a sample header
  // record.
  PutName(shdr, "EOS", 46);

  Bytes pdta = List("pdta", {Chunk("phdr", Presets()), Chunk("pbag", pbag), Chunk("pmod", mod), Chunk("pgen", pgen),
                             Chunk("inst", inst), Chunk("ibag", ibag), Chunk("imod", mod), Chunk("igen", igen),
                             Chunk("shdr", shdr)});
  Bytes body = {'s', 'f', 'b', 'k'};
  body.insert(body.end(), info.begin(), info.end());
  body.insert(body.end(), sdta.begin(), sdta.end());
  body.insert(body.end(), pdta.begin(), pdta.end());
  return Chunk("RIFF", body);
}

const std::string& TinySoundFontFile() {
  // A function-local static: the file is built and written on the first call only, and every later
  // call returns the same path.
  static const std::string path = WriteTempFile("tiny.sf2", TinySoundFont());
  return path;
}

}  // namespace ritmello::testing
