// SPDX-License-Identifier: GPL-3.0-or-later
// What is heard: onsets on the right frames, levels of the stream, the
// channel's mix level and the font volume.
#include <algorithm>
#include <cmath>

#include "tests/engine/audio/OfflineFixture.h"

namespace ritmello::audio::test {
namespace {

using testing::SmfWriter;

struct Tapped {
  std::vector<TapEvent> events;
};

void Collect(const TapEvent& e, void* user) { static_cast<Tapped*>(user)->events.push_back(e); }

// First frame at or after `from` whose level passes `threshold`.
int64_t OnsetAfter(const std::vector<float>& audio, uint64_t from, float threshold) {
  for (size_t f = from; f * 2 < audio.size(); ++f) {
    if (std::fabs(audio[2 * f]) > threshold || std::fabs(audio[2 * f + 1]) > threshold) return static_cast<int64_t>(f);
  }
  return -1;
}

float Peak(const std::vector<float>& audio) {
  float p = 0;
  for (float v : audio) p = std::max(p, std::fabs(v));
  return p;
}

struct OnsetCase {
  double bpm;
  uint16_t division;
};

class Heard : public Offline {};

TEST_F(Heard, EveryOnsetLiesWithin32FramesOfItsExactFrame) {
  const OnsetCase cases[] = {{40, 96}, {97.3, 480}, {120, 480}, {187, 1920}, {300, 1920}, {300, 96}};
  for (const OnsetCase& c : cases) {
    SCOPED_TRACE(c.bpm);
    Handle s = Create(testing::DrumLoop(c.division, 4, c.bpm), kLoop);
    Tapped tap;
    tap.events.reserve(1024);
    ASSERT_TRUE(StreamSetEventTap(s, Collect, &tap));
    ASSERT_TRUE(ChannelPlay(s, false));
    const uint32_t frames = static_cast<uint32_t>(4 * 2 * 60.0 / c.bpm * 44100) + 2000;  // two loops
    std::vector<float> audio = Render(frames);
    int checked = 0;
    for (const TapEvent& e : tap.events) {
      if (e.type != EventType::Note || e.data2 == 0 || e.frame + 2205 > frames) continue;
      // Each click is 50 ms and the beats are further apart, so the sound
      // before the onset has died away.
      const int64_t onset = OnsetAfter(audio, e.frame >= 64 ? e.frame - 64 : 0, 0.002f);
      ASSERT_GE(onset, 0);
      EXPECT_LE(std::llabs(onset - static_cast<int64_t>(e.frame)), 32) << "note at " << e.frame;
      ++checked;
    }
    EXPECT_GE(checked, 7);
    StreamFree(s);
  }
}

TEST_F(Heard, TapFramesAreTheExactTimelineFrames) {
  Handle s = Create(testing::DrumLoop(480, 4, 120.0), kLoop);
  Tapped tap;
  ASSERT_TRUE(StreamSetEventTap(s, Collect, &tap));
  ChannelPlay(s, false);
  Render(176000);
  std::vector<uint64_t> onFrames;
  for (const TapEvent& e : tap.events)
    if (e.type == EventType::Note && e.data2 > 0) onFrames.push_back(e.frame);
  EXPECT_EQ(onFrames, (std::vector<uint64_t>{0, 22050, 44100, 66150, 88200, 110250, 132300, 154350}));
}

// Peak of one click on channel 9 after `setup` ran on the stopped stream.
template <typename Setup>
float ClickPeak(Offline* f, Setup setup) {
  SmfWriter w(0, 480);
  w.AddTrack().NoteOn(0, 9, 36, 127).EndOfTrack(960);
  const testing::Bytes b = w.Build();
  Handle s = StreamCreateMemory(b.data(), b.size(), 0);
  setup(s);
  ChannelPlay(s, false);
  std::vector<float> out(4410 * 2);
  RenderOffline(out.data(), 4410);
  StreamFree(s);
  (void)f;
  return Peak(out);
}

TEST_F(Heard, StreamVolumeScalesTheOutputLinearly) {
  const float full = ClickPeak(this, [](Handle) {});
  const float half = ClickPeak(this, [](Handle s) { ChannelSetVolume(s, 0.5f); });
  ASSERT_GT(full, 0.05f);
  EXPECT_NEAR(half / full, 0.5f, 0.01f);
}

TEST_F(Heard, FontVolumeScalesEveryStreamOfTheFont) {
  const float normal = ClickPeak(this, [](Handle) {});
  FontSetVolume(font_, 2.0f);
  const float doubled = ClickPeak(this, [](Handle) {});
  FontSetVolume(font_, 0.1f);  // clamped to 0.5
  const float halved = ClickPeak(this, [](Handle) {});
  EXPECT_NEAR(doubled / normal, 2.0f, 0.02f);
  EXPECT_NEAR(halved / normal, 0.5f, 0.01f);
}

TEST_F(Heard, MixLevelActsOnTopOfTheChannelVolume) {
  auto level = [](uint32_t mix) {
    return [mix](Handle s) { StreamEvent(s, 9, EventType::MixLevel, mix); };
  };
  const float full = ClickPeak(this, level(100));
  const float half = ClickPeak(this, level(50));
  const float none = ClickPeak(this, level(0));
  EXPECT_LT(none, full * 1e-4f);  // controller 0: the synthesizer's floor, below -80 dB
  EXPECT_LT(half, full * 0.5f);  // volume curve: 50 % of the controller is about -12 dB
  EXPECT_GT(half, full * 0.1f);
  // The channel's own volume stays under the level: 64 * 50 % = controller 32.
  Tapped tap;
  ClickPeak(this, [&](Handle s) {
    StreamSetEventTap(s, Collect, &tap);
    StreamEvent(s, 9, EventType::Volume, 64);
    StreamEvent(s, 9, EventType::MixLevel, 50);
  });
  ASSERT_GE(tap.events.size(), 2u);
  EXPECT_EQ(tap.events[1].type, EventType::Control);
  EXPECT_EQ(tap.events[1].data1, 7u);
  EXPECT_EQ(tap.events[1].data2, 32u);
}

TEST_F(Heard, PlayAfterStopDoesNotBringBackWhatWasSounding) {
  SmfWriter w(0, 480);
  w.AddTrack().NoteOn(0, 9, 36, 127).EndOfTrack(1920);
  Handle s = Create(w.Build(), kNoFx);
  ChannelPlay(s, false);
  EXPECT_GT(Peak(Render(300)), 0.05f);  // inside the 50 ms click
  ChannelStop(s);
  ChannelPlay(s, false);  // continues after tick 0: no new note
  EXPECT_EQ(Peak(Render(2000)), 0.0f);
}

TEST_F(Heard, WithoutDecayTheEndCutsTheSoundWithDecayItRingsOut) {
  SmfWriter w(0, 480);
  w.AddTrack().NoteOn(0, 9, 36, 127).EndOfTrack(24);  // ends 1102 frames in, within the click
  const testing::Bytes b = w.Build();
  for (uint32_t flags : {0u, kDecayEnd}) {
    Handle s = Create(b, flags);
    ChannelPlay(s, false);
    std::vector<float> out = Render(4410);
    const float tail = Peak(std::vector<float>(out.begin() + 1200 * 2, out.begin() + 1800 * 2));
    if (flags & kDecayEnd)
      EXPECT_GT(tail, 0.0f);
    else
      EXPECT_EQ(tail, 0.0f);
    EXPECT_EQ(ChannelIsActive(s), 0);
    StreamFree(s);
  }
}

}  // namespace
}  // namespace ritmello::audio::test
