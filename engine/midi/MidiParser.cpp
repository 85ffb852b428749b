// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/midi/MidiParser.h"

namespace ritmello::midi {

namespace {

int DataBytesOf(uint8_t status) {
  const uint8_t type = status & 0xF0;
  return (type == 0xC0 || type == 0xD0) ? 1 : 2;
}

// Data bytes that follow a system common status (0xF1 to 0xF6).
uint8_t CommonDataBytes(uint8_t status) {
  switch (status) {
    case 0xF1: return 1;  // time code quarter frame
    case 0xF2: return 2;  // song position
    case 0xF3: return 1;  // song select
    default: return 0;    // tune request, undefined
  }
}

}  // namespace

bool MidiParser::Take(uint8_t byte, MidiMessage* out) {
  if (byte >= 0xF8) return false;  // real time: may sit anywhere, changes nothing
  if (byte == 0xF0) {
    inSysEx_ = true;
    running_ = 0;
    have_ = 0;
    return false;
  }
  if (byte == 0xF7) {
    inSysEx_ = false;
    return false;
  }
  if (byte >= 0xF1) {  // system common ends a SysEx and cancels running status
    inSysEx_ = false;
    running_ = 0;
    have_ = 0;
    skip_ = CommonDataBytes(byte);
    return false;
  }
  if (byte >= 0x80) {  // a channel status also ends an unterminated SysEx
    inSysEx_ = false;
    skip_ = 0;
    running_ = byte;
    have_ = 0;
    return false;
  }
  // A data byte.
  if (inSysEx_) return false;
  if (skip_ > 0) {
    --skip_;
    return false;
  }
  if (running_ == 0) return false;  // no status to belong to
  data_[have_++] = byte;
  if (have_ < DataBytesOf(running_)) return false;
  out->status = running_;
  out->data1 = data_[0];
  out->data2 = have_ > 1 ? data_[1] : 0;
  have_ = 0;  // running status stays for the next message
  return true;
}

}  // namespace ritmello::midi
