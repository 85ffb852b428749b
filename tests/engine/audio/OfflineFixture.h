// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Offline output with the tiny SoundFont as the default font, and a record
// of every sync call with the position it saw.

#include <gtest/gtest.h>

#include <vector>

#include "engine/audio/AudioLayer.h"
#include "tests/engine/support/SmfWriter.h"
#include "tests/engine/support/TinySoundFont.h"

namespace ritmello::audio::test {

struct Call {
  int tag;
  bool mixTime;
  uint64_t tick;   // mix time: the sync's tick
  uint64_t frame;  // mix time: the sync's frame; play time: frames heard
  uint32_t data;
};

struct Recorder {
  std::vector<Call> calls;
  Recorder() { calls.reserve(4096); }
};

class Offline : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(OfflineInit(44100));
    font_ = FontInit(testing::TinySoundFontFile());
    ASSERT_NE(font_, 0u);
    FontEntry e{font_, -1, 0};
    ASSERT_TRUE(StreamSetFonts(0, &e, 1));
  }
  void TearDown() override {
    OutputFree();
    FontFree(font_);
  }
  Handle Create(const testing::Bytes& b, uint32_t flags = 0) {
    Handle h = StreamCreateMemory(b.data(), b.size(), flags);
    EXPECT_NE(h, 0u) << ErrorName(LastError());
    return h;
  }
  std::vector<float> Render(uint32_t frames) {
    std::vector<float> out(size_t{frames} * 2);
    EXPECT_TRUE(RenderOffline(out.data(), frames));
    return out;
  }
  Handle font_ = 0;
};

// Sync user data: the recorder and the tag of this sync.
struct Tagged {
  Recorder* rec;
  int tag;
  bool mixTime;
};

inline void RecordCall(Handle, Handle stream, uint32_t data, void* user) {
  auto* t = static_cast<Tagged*>(user);
  const uint64_t tick = t->mixTime ? ChannelGetPosition(stream, PosMode::Tick) : 0;
  const uint64_t frame = ChannelGetPosition(stream, PosMode::Frame);
  t->rec->calls.push_back({t->tag, t->mixTime, tick, frame, data});
}

}  // namespace ritmello::audio::test
