// SPDX-License-Identifier: GPL-3.0-or-later
// Device 0 ("No sound") runs the real output clock without hardware: each
// device read renders its own frames just before it plays them, so the mix
// runs at most a read ahead of what is heard; play-time syncs follow our own
// frame count on the notification thread. Waits below poll for a condition;
// nothing depends on how long a sleep lasts.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <chrono>
#include <thread>

#include "engine/audio/AudioLayer.h"
#include "engine/audio/Devices.h"
#include "engine/audio/Synth.h"
#include "tests/engine/support/SmfWriter.h"
#include "tests/engine/support/TinySoundFont.h"

namespace ritmello::audio {
namespace {

template <typename Cond>
bool WaitFor(Cond cond, int seconds = 10) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

struct Seen {
  std::atomic<int> calls{0};
  std::atomic<uint64_t> playedAt{0};
  std::atomic<uint64_t> order{0};
  std::thread::id thread;
};

std::atomic<uint64_t> gSequence{0};

void Note(Handle, Handle, uint32_t, void* user) {
  auto* s = static_cast<Seen*>(user);
  s->playedAt.store(OutputFramesPlayed());
  s->order.store(++gSequence);
  s->thread = std::this_thread::get_id();
  s->calls.fetch_add(1);
}

TEST(Devices, TheListStartsWithNoSoundAndTheDefault) {
  DeviceInfo info;
  ASSERT_TRUE(GetDeviceInfo(0, &info));
  EXPECT_EQ(info.name, "No sound");
  ASSERT_TRUE(GetDeviceInfo(1, &info));
  EXPECT_EQ(info.name, "Default");
  EXPECT_FALSE(GetDeviceInfo(255, &info));
}

TEST(Devices, LabelsNameTheHostAndTheDeviceWithoutTheCardAddress) {
  const std::vector<HostDevice> devices = {
      {"ALSA", "HDA Intel PCH: ALC892 Analog (hw:0,0)"},
      {"ALSA", "USB Audio: - (hw:1,0)"},
      {"ALSA", "USB Audio: - (hw:2,0)"},  // a second card of the same make
      {"ALSA", "default"},
      {"ALSA", "pulse (plug)"},
      {"OSS", "/dev/dsp"},
  };
  const std::vector<std::string> expected = {
      "ALSA: HDA Intel PCH: ALC892 Analog", "ALSA: USB Audio: - (hw:1,0)", "ALSA: USB Audio: - (hw:2,0)",
      "ALSA: default", "ALSA: pulse (plug)", "OSS: /dev/dsp"};
  EXPECT_EQ(DeviceLabels(devices), expected);
}

TEST(Devices, OutOfRangeDevicesNeverCrash) {
  for (int32_t device : {-7, 999}) {
    if (OutputInit(device, 44100)) {
      EXPECT_EQ(OutputDevice(), kDeviceDefault);
      EXPECT_TRUE(OutputFree());
    } else {
      EXPECT_EQ(LastError(), static_cast<int32_t>(ErrorCode::Device));
      EXPECT_FALSE(OutputIsOpen());
    }
  }
  EXPECT_FALSE(OutputFree());  // nothing open
}

class NoSound : public ::testing::Test {
 protected:
  void SetUp() override {
    SetConfig(Config::BufferMs, 500);
    SetConfig(Config::UpdatePeriodMs, 20);
    ASSERT_TRUE(OutputInit(kDeviceNoSound, 44100));
    font_ = FontInit(testing::TinySoundFontFile());
    FontEntry e{font_, -1, 0};
    StreamSetFonts(0, &e, 1);
    const testing::Bytes b = testing::DrumLoop(480, 4, 120.0);  // a beat is 22050 frames
    stream_ = StreamCreateMemory(b.data(), b.size(), 0);
    ASSERT_NE(stream_, 0u);
  }
  void TearDown() override {
    OutputFree();
    FontFree(font_);
  }
  Handle font_ = 0;
  Handle stream_ = 0;
};

// Device 0 reads 10 ms at a time; a read renders up to half a block past
// itself.
constexpr uint64_t kReadFrames = 441;

TEST_F(NoSound, MixTimeRunsWithinAReadOfBeingHeardAndPlayTimeWhenHeard) {
  Seen mix, play;  // with a 500 ms buffer, which adds no lead to the mix
  ChannelSetSync(stream_, kSyncTick, 480, Note, &play);
  ChannelSetSync(stream_, kSyncTick | kSyncMixTime, 480, Note, &mix);
  ASSERT_TRUE(ChannelPlay(stream_, false));
  EXPECT_EQ(ChannelIsActive(stream_), 1);
  ASSERT_TRUE(WaitFor([&] { return play.calls.load() > 0; }));
  EXPECT_EQ(mix.calls.load(), 1);
  uint64_t beat2 = 0;  // where beat 2 is heard on the output clock
  ASSERT_TRUE(ChannelOutputFrame(stream_, 22050, &beat2));
  // Mixed in the read that plays beat 2's block (a point sounds from the
  // block edge nearest to it), not earlier; heard after it.
  const int64_t early = static_cast<int64_t>(beat2) - static_cast<int64_t>(mix.playedAt.load());
  EXPECT_GE(early, -static_cast<int64_t>(kSynthBlock));
  EXPECT_LT(early, static_cast<int64_t>(kReadFrames + kSynthBlock));
  EXPECT_GE(play.playedAt.load(), beat2);
  EXPECT_LT(mix.order.load(), play.order.load());
  EXPECT_NE(mix.thread, play.thread);
  EXPECT_NE(mix.thread, std::this_thread::get_id());
}

TEST_F(NoSound, StopDropsThePlayTimeSyncsNotHeardYet) {
  Seen mix, play;
  ChannelSetSync(stream_, kSyncTick, 960, Note, &play);
  ChannelSetSync(stream_, kSyncTick | kSyncMixTime, 480, Note, &mix);
  const uint64_t start = OutputFramesPlayed();
  ChannelPlay(stream_, false);
  ASSERT_TRUE(WaitFor([&] { return mix.calls.load() > 0; }));
  ASSERT_TRUE(ChannelStop(stream_));
  EXPECT_EQ(ChannelIsActive(stream_), 0);
  ASSERT_TRUE(WaitFor([&] { return OutputFramesPlayed() - start > 3 * 22050; }));
  EXPECT_EQ(play.calls.load(), 0);
}

// A STOP made by a mix-time sync (a END pattern's last tick) fades out
// what sounds then within its 5 ms, however long the note would ring.
struct Level {
  std::atomic<uint64_t> loudFrom{0};  // first frame of the ringing note
  std::atomic<uint64_t> lastSound{0};
};
void Loudness(const float* out, uint32_t frames, uint64_t first, void* user) {
  auto* l = static_cast<Level*>(user);
  for (uint32_t i = 0; i < frames; ++i) {
    if (std::fabs(out[2 * i]) > 1e-4f) {
      if (l->loudFrom.load() == 0) l->loudFrom.store(first + i);
      l->lastSound.store(first + i);
    }
  }
}
void StopHere(Handle, Handle stream, uint32_t, void*) { ChannelStop(stream); }

TEST_F(NoSound, AStopMadeInTheMixEndsTheSoundWithinItsFade) {
  Level level;
  SetOutputProbe(Loudness, &level);
  ChannelSetSync(stream_, kSyncTick | kSyncMixTime, 24, StopHere, nullptr);  // while the first kick rings
  ASSERT_TRUE(ChannelPlay(stream_, false));
  ASSERT_TRUE(WaitFor([&] { return ChannelIsActive(stream_) == 0; }));
  uint64_t stopAt = 0;
  ASSERT_TRUE(ChannelOutputFrame(stream_, 1102, &stopAt));
  const uint64_t played = OutputFramesPlayed();
  ASSERT_TRUE(WaitFor([&] { return OutputFramesPlayed() > played + 4410; }));
  SetOutputProbe(nullptr, nullptr);
  ASSERT_NE(level.loudFrom.load(), 0u) << "beat 1 was heard";
  EXPECT_LE(level.lastSound.load(), stopAt + kSynthBlock + 44100 * 5 / 1000);
  EXPECT_GE(level.lastSound.load() + kSynthBlock, stopAt) << "the sound up to the STOP is played whole";
}

TEST_F(NoSound, AStreamThatEndsStopsOnceItsSoundWasHeard) {
  Seen end;
  ChannelSetSync(stream_, kSyncEnd, 0, Note, &end);
  ChannelPlay(stream_, false);
  // The device stops the stream when its buffer runs dry; the end's
  // play-time sync runs on the notification thread about then.
  ASSERT_TRUE(WaitFor([&] { return ChannelIsActive(stream_) == 0 && end.calls.load() > 0; }));
  EXPECT_EQ(end.calls.load(), 1);
  EXPECT_GE(OutputFramesPlayed(), 4 * 22050u);
}

// Underruns: device reads that came later than the buffer lasts, since the
// output opened. A read held up longer than the buffer is one; reads on time
// are none, playing or not.
std::atomic<bool> gSlow{false};
void SlowRead(uint64_t, void*) {
  if (gSlow.load()) std::this_thread::sleep_for(std::chrono::milliseconds(400));
}

TEST(Underruns, CountTheReadsThatCameTooLateSinceTheOutputOpened) {
  // A buffer a slow (sanitized) build on a busy machine still reads in time,
  // and reads held up well past it.
  SetConfig(Config::BufferMs, 250);
  ASSERT_TRUE(OutputInit(kDeviceNoSound, 44100));
  const Handle font = FontInit(testing::TinySoundFontFile());
  const FontEntry entry{font, -1, 0};
  StreamSetFonts(0, &entry, 1);
  const testing::Bytes b = testing::DrumLoop(480, 4, 120.0);
  const Handle stream = StreamCreateMemory(b.data(), b.size(), kLoop);
  ASSERT_NE(stream, 0u);
  EXPECT_EQ(OutputUnderruns(), 0u);
  gSlow.store(true);
  SetMixCycleProbe(SlowRead, nullptr);
  ASSERT_TRUE(ChannelPlay(stream, false));
  EXPECT_TRUE(WaitFor([] { return OutputUnderruns() > 0; }, 5));
  gSlow.store(false);
  ChannelStop(stream);
  // The device catches up, then reads on time.
  uint64_t played = OutputFramesPlayed();
  ASSERT_TRUE(WaitFor([&] { return OutputFramesPlayed() - played > 4410; }));
  const uint64_t counted = OutputUnderruns();
  played = OutputFramesPlayed();
  ASSERT_TRUE(WaitFor([&] { return OutputFramesPlayed() - played > 8820; }));
  EXPECT_EQ(OutputUnderruns(), counted);
  SetMixCycleProbe(nullptr, nullptr);
  OutputFree();
  FontFree(font);
  SetConfig(Config::BufferMs, 250);
  ASSERT_TRUE(OutputInit(kDeviceNoSound, 44100));
  EXPECT_EQ(OutputUnderruns(), 0u);
  OutputFree();
}

struct Replace {
  testing::Bytes next;
  std::atomic<Handle> created{0};
};

void ReplaceStream(Handle, Handle stream, uint32_t, void* user) {
  auto* r = static_cast<Replace*>(user);
  ChannelStop(stream);
  StreamFree(stream);
  const Handle h = StreamCreateMemory(r->next.data(), r->next.size(), kLoop);
  ChannelPlay(h, false);
  r->created.store(h);
}

TEST_F(NoSound, TheNotificationThreadCanReplaceAStreamAtItsEnd) {
  Replace r;
  r.next = testing::DrumLoop(96, 1, 300.0);
  ChannelSetSync(stream_, kSyncTick, 1920, ReplaceStream, &r);
  ChannelPlay(stream_, false);
  ASSERT_TRUE(WaitFor([&] { return r.created.load() != 0; }));
  EXPECT_EQ(ChannelIsActive(stream_), 0);
  const Handle h = r.created.load();
  ASSERT_NE(h, 0u);
  EXPECT_EQ(ChannelIsActive(h), 1);
  ASSERT_TRUE(WaitFor([&] { return ChannelGetPosition(h, PosMode::Frame) > 44100; }));
}

}  // namespace
}  // namespace ritmello::audio
