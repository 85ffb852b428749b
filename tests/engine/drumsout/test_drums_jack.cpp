// SPDX-License-Identifier: GPL-3.0-or-later
// The drums as MIDI out on a JACK dummy server of the test's own: a
// recorder client connected to Ritmello:drums_out gets the drum notes at the
// frames where the synthesizer starts them, through a style change and
// STOP; the channel chosen is the channel sent; muted, the drums are heard
// only as MIDI.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "engine/audio/AudioLayer.h"
#include "engine/drumsout/DrumsSender.h"
#include "engine/player/CountIn.h"
#include "engine/player/Player.h"
#include "engine/player/PlayerState.h"
#include "library/StyleCatalogue.h"
#include "tests/engine/clock/ClockRecorder.h"
#include "tests/engine/player/PlayerReset.h"
#include "tests/engine/player/StyleFixture.h"
#include "tests/engine/support/JackDevice.h"
#include "tests/engine/support/JackServer.h"
#include "tests/engine/support/SmfWriter.h"
#include "tests/engine/support/TinySoundFont.h"

namespace ritmello::testing {
namespace {

using engine::PlayerState;
using test::ClockEvent;
using namespace std::chrono_literals;

constexpr uint32_t kRate = 48000;
constexpr int kFamily = 15;
constexpr const char* kRecorder = "JACK: clockrec:midi_in";

uint32_t g_millis = 0;
uint32_t FakeMillis() { return g_millis; }

// What the synthesizer of each style stream was sent on the drum channel:
// the stream and the timeline frame of every note-on. Written by the mixer
// (the device thread), read once it has stopped.
struct TapRecord {
  static constexpr size_t kMax = 8192;
  std::array<std::pair<uint32_t, uint64_t>, kMax> notes{};
  std::atomic<size_t> count{0};
  std::array<std::atomic<uint32_t>, 8> streams{};
  std::atomic<size_t> streamCount{0};
};
TapRecord g_taps;

void OnTap(const audio::TapEvent& e, void* user) {
  if (e.channel != 9 || e.type != audio::EventType::Note || e.data2 == 0) return;
  const size_t n = g_taps.count.load(std::memory_order_relaxed);
  if (n == TapRecord::kMax) return;
  g_taps.notes[n] = {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(user)), e.frame};
  g_taps.count.store(n + 1, std::memory_order_release);
}

void OnStreamCreated(uint32_t stream, void*) {
  audio::StreamSetEventTap(stream, &OnTap, reinterpret_cast<void*>(static_cast<uintptr_t>(stream)));
  const size_t n = g_taps.streamCount.load();
  if (n < g_taps.streams.size()) {
    g_taps.streams[n].store(stream);
    g_taps.streamCount.store(n + 1);
  }
}

bool IsOn(const ClockEvent& e) { return (e.status & 0xF0) == 0x90 && (e.data >> 7) > 0; }
bool IsOff(const ClockEvent& e) { return (e.status & 0xF0) == 0x80 || ((e.status & 0xF0) == 0x90 && (e.data >> 7) == 0); }

class DrumsJack : public ::testing::Test {
 protected:
  void SetUp() override {
    // One real-time server for the whole run: PortAudio must see it first.
    static const std::unique_ptr<test::JackServer> jack = std::make_unique<test::JackServer>(kRate, 1024, true);
    if (!jack->Running()) GTEST_SKIP() << jack->Why();
    const int32_t device = test::JackOutputDevice();
    ASSERT_GE(device, 2) << "no JACK output in the device list";
    g_taps.count.store(0);
    g_taps.streamCount.store(0);
    g_millis = 1000000;
    ResetPlayerForTest(&FakeMillis);
    engine::SetCountIn(0, false);
    engine::SetStreamCreatedHook(&OnStreamCreated, nullptr);
    dir_ = std::filesystem::temp_directory_path() / ("ritmello-drums-jack-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    engine::SetStyleFolder(dir_.string() + "/");
    StyleSpec spec;
    spec.program = 16;  // the kit's program change
    Write(0, StyleFile(spec), 150);
    spec.program = -1;
    Write(1, StyleFile(spec), 120);

    audio::SetConfig(audio::Config::BufferMs, 100);
    ASSERT_TRUE(audio::OutputInit(device, kRate));
    ASSERT_EQ(audio::OutputSampleRate(), kRate);
    font_ = audio::FontInit(TinySoundFontFile());
    const audio::FontEntry entry{font_, -1, 0};
    audio::StreamSetFonts(0, &entry, 1);
    ASSERT_TRUE(rec_.Open());
    ASSERT_GE(rec_.ConnectSound(), 1);
    sender_ = std::make_unique<drumsout::DrumsSender>();
  }
  void TearDown() override {
    sender_.reset();
    audio::OutputSetParts(audio::kMainPartsDefault, audio::kMonitorPartsDefault);
    engine::SetStreamCreatedHook(nullptr, nullptr);
    engine::SetMillisClock(nullptr);
    if (audio::OutputIsOpen()) {
      for (uint32_t s : {PlayerState.NextStreamHandle.load(), PlayerState.StreamHandle.load()})
        if (s != 0) audio::StreamFree(s);
      audio::OutputFree();
      audio::FontFree(font_);
      audio::SetConfig(audio::Config::BufferMs, 250);
    }
    engine::ResetPlayerState();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  void Write(int index, const Bytes& file, int tempo) {
    const std::string name = "drm" + std::to_string(index);
    std::ofstream(dir_ / (name + ".wsty"), std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    library::StyleEntry& e = library::StyleCatalogue[kFamily][index];
    library::SetText(e.Name, std::string_view("Drums " + std::to_string(index)));
    library::SetText(e.FileName, std::string_view(name + ".mid"));
    library::SetText(e.TimeSig, std::string_view("4/4"));
    e.Family = kFamily;
    e.Index = static_cast<uint8_t>(index);
    e.Tempo = tempo;
    e.TicksPerBeat = 480;
  }

  // Sends the drums to the recorder with these settings; true once the
  // sender has connected it.
  bool SendTo(int channel, bool mute) {
    drumsout::DrumsOutSettings s;
    s.on = true;
    s.channel = channel;
    s.mute = mute;
    s.ports = {kRecorder};
    sender_->Apply(s);
    return Watch(3.0, [this] {
      for (const drumsout::DrumsPortInfo& p : sender_->Ports())
        if (p.name == kRecorder && p.open) return true;
      return false;
    });
  }

  // Runs the window's part for up to `seconds` (or until `done`), and notes
  // where each style stream is placed on the output clock while it lives.
  bool Watch(double seconds, const std::function<bool()>& done = nullptr) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      NoteBases();
      if (done && done()) return true;
      engine::DrainGuiUpdates();
      std::this_thread::sleep_for(2ms);
    }
    NoteBases();
    return !done;
  }
  void NoteBases() {
    for (size_t i = 0; i < g_taps.streamCount.load(); ++i) {
      uint64_t at = 0;
      if (!bases_[i].second && audio::ChannelOutputFrame(g_taps.streams[i].load(), 0, &at)) bases_[i] = {at, true};
    }
  }
  // The tapped note-ons on the output clock, in order of frames.
  std::vector<uint64_t> TappedOnOutput() const {
    std::vector<uint64_t> f;
    for (size_t i = 0; i < g_taps.count.load(); ++i) {
      const auto [stream, frame] = g_taps.notes[i];
      for (size_t k = 0; k < g_taps.streamCount.load(); ++k)
        if (g_taps.streams[k].load() == stream && bases_[k].second) f.push_back(bases_[k].first + frame);
    }
    std::sort(f.begin(), f.end());
    return f;
  }
  static std::vector<uint64_t> Frames(const std::vector<ClockEvent>& ev, const std::function<bool(const ClockEvent&)>& which) {
    std::vector<uint64_t> f;
    for (const ClockEvent& e : ev)
      if (which(e)) f.push_back(e.frame);
    return f;
  }

  audio::Handle font_ = 0;
  std::filesystem::path dir_;
  test::ClockRecorder rec_;
  std::unique_ptr<drumsout::DrumsSender> sender_;
  std::array<std::pair<uint64_t, bool>, 8> bases_{};
};

// START at 120 BPM, a style of 150 BPM chosen while it plays, STOP: every
// note the synthesizer was sent reaches the recorder at the frame it is
// sent at on the output clock (the first one with the first sound), the
// new style's kit change with it, nothing rendered past STOP, and every
// note-on its note-off.
TEST_F(DrumsJack, NotesArriveAtTheSynthesizersFramesThroughAStyleChangeAndStop) {
  ASSERT_TRUE(SendTo(10, false)) << "drums_out did not connect to the recorder";
  engine::ApplyStyle(kFamily, 1);
  engine::StartStyle();
  ASSERT_TRUE(Watch(5.0, [] { return PlayerState.BeatCount.load() == 2; }));
  engine::ApplyStyle(kFamily, 0);
  ASSERT_TRUE(Watch(5.0, [] { return PlayerState.LoadedCell.load() == kFamily * 64; }));
  Watch(2.0);
  const uint64_t stopAt = rec_.Now();
  engine::StopStyle();
  Watch(0.5);  // the last note-offs (100 ms) and a margin

  SCOPED_TRACE(::testing::Message() << "cycles skipped: " << rec_.Xruns());
  const std::vector<ClockEvent> ev = rec_.Events();
  const std::vector<uint64_t> ons = Frames(ev, IsOn), offs = Frames(ev, IsOff);
  ASSERT_GE(ons.size(), 12u);
  ASSERT_GE(g_taps.streamCount.load(), 2u) << "the second style was not made";
  for (const ClockEvent& e : ev) {
    if (IsOn(e) || IsOff(e)) {
      EXPECT_EQ(e.status & 0x0F, 9) << "not on channel 10";
    }
  }
  // (The recorder keeps no data byte of a two-byte message.)
  const std::vector<uint64_t> kits = Frames(ev, [](const ClockEvent& e) { return e.status == 0xC9; });
  ASSERT_FALSE(kits.empty()) << "the new style's kit change";
  EXPECT_NE(std::find(ons.begin(), ons.end(), kits.front()), ons.end()) << "the kit change is not with the new style's first beat";

  // The recorder's frame time and the output clock differ by one constant:
  // the first note gives it, every other note must keep it to the frame.
  const std::vector<uint64_t> tapped = TappedOnOutput();
  ASSERT_GE(tapped.size(), ons.size());
  const int64_t offset = static_cast<int64_t>(ons.front()) - static_cast<int64_t>(tapped.front());
  size_t exact = 0;
  for (size_t i = 0; i < ons.size(); ++i) exact += static_cast<int64_t>(ons[i]) - static_cast<int64_t>(tapped[i]) == offset;
  RecordProperty("notes", static_cast<int>(ons.size()));
  RecordProperty("notes_at_their_frames", static_cast<int>(exact));
  RecordProperty("cycles_skipped", static_cast<int>(rec_.Xruns()));
  // A cycle the loaded machine skips moves what follows by one period.
  EXPECT_GE(exact + 8 * rec_.Xruns(), ons.size()) << exact << " of " << ons.size() << " notes at their frames";
  const uint64_t sound = rec_.FirstSound();
  ASSERT_GT(sound, 0u) << "no sound reached the recorder";
  EXPECT_LE(std::fabs(static_cast<double>(ons.front()) - static_cast<double>(sound)), 0.001 * kRate)
      << "first note at " << ons.front() << ", first sound at " << sound;
  // Both styles went out: notes on both sides of the seam, one pattern of
  // four beats at 120 BPM after the first.
  const uint64_t seam = ons.front() + 4 * kRate / 2;
  EXPECT_TRUE(std::any_of(ons.begin(), ons.end(), [&](uint64_t f) { return f > seam + kRate / 2; }));

  // STOP: nothing the fade did not play; every note ends.
  EXPECT_LT(ons.back(), stopAt + 2 * rec_.Period()) << "a note after STOP";
  EXPECT_EQ(offs.size(), ons.size()) << "a note left held";
}

// A bar of count-in: its four clicks go out as notes (the accent, then the
// click) a beat apart, and the style's first note a beat after the last. A
// spoken count-in stays on the internal drums: the style's first note is
// the first to go out, four beats after the first sound.
TEST_F(DrumsJack, CountInClicksGoOutUnlessSpoken) {
  for (const bool spoken : {false, true}) {
    SCOPED_TRACE(spoken ? "spoken" : "clicks");
    const size_t before = rec_.Events().size();
    const uint64_t from = rec_.Now();
    ASSERT_TRUE(SendTo(10, false));
    engine::SetCountIn(1, spoken);
    engine::ApplyStyle(kFamily, 1);
    engine::StartStyle();
    ASSERT_TRUE(engine::CountInRunning());
    ASSERT_TRUE(Watch(6.0, [] { return !engine::CountInRunning(); }));
    Watch(0.6);
    engine::StopStyle();
    Watch(0.3);
    const std::vector<ClockEvent> all = rec_.Events();
    std::vector<ClockEvent> ons;
    for (size_t i = before; i < all.size(); ++i)
      if (IsOn(all[i])) ons.push_back(all[i]);
    ASSERT_GE(ons.size(), spoken ? 1u : 5u);
    const uint64_t beat = kRate / 2;  // 120 BPM
    if (!spoken) {
      for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(ons[i].data & 0x7F, i == 0 ? 34 : 33) << "click " << i;
        if (i > 0) {
          EXPECT_EQ(ons[i].frame - ons[i - 1].frame, beat) << "click " << i;
        }
      }
      EXPECT_EQ(ons[4].frame - ons[3].frame, beat) << "the style's first note";
    } else {
      for (const ClockEvent& e : ons) EXPECT_NE(e.data & 0x7F, 33) << "a click of the spoken count-in went out";
      const std::vector<uint64_t> onsets = rec_.Onsets();
      const auto first = std::find_if(onsets.begin(), onsets.end(), [&](uint64_t o) { return o >= from; });
      ASSERT_NE(first, onsets.end()) << "the spoken count-in was not heard";
      EXPECT_NEAR(static_cast<double>(ons.front().frame), static_cast<double>(*first + 4 * beat), 0.001 * kRate);
    }
    Watch(0.5);  // the last note-offs, and silence for the next onset
  }
}

// The channel chosen is the channel sent; muted, the drums are heard only
// as MIDI.
struct ChannelCase {
  const char* name;
  int channel;
  bool mute;
};
void PrintTo(const ChannelCase& c, std::ostream* os) { *os << c.name; }

class DrumsJackChannel : public DrumsJack, public ::testing::WithParamInterface<ChannelCase> {};

TEST_P(DrumsJackChannel, ChannelAndMute) {
  const ChannelCase& c = GetParam();
  // The monitor's click sounds on every beat, muted drums or not: only the
  // main output is listened to here.
  audio::OutputSetParts(audio::kMainPartsDefault, 0);
  ASSERT_TRUE(SendTo(c.channel, c.mute));
  engine::ApplyStyle(kFamily, 1);
  engine::StartStyle();
  ASSERT_TRUE(Watch(5.0, [] { return PlayerState.BeatCount.load() == 3; }));
  engine::StopStyle();
  Watch(0.3);
  const std::vector<ClockEvent> ev = rec_.Events();
  const std::vector<uint64_t> ons = Frames(ev, IsOn);
  ASSERT_GE(ons.size(), 4u);
  for (const ClockEvent& e : ev) EXPECT_EQ(e.status & 0x0F, c.channel - 1) << "status 0x" << std::hex << int(e.status);
  if (c.mute) {
    EXPECT_EQ(rec_.FirstSound(), 0u) << "the internal drums sounded while muted";
  } else {
    EXPECT_GT(rec_.FirstSound(), 0u) << "no sound";
  }
}

INSTANTIATE_TEST_SUITE_P(DrumsJack, DrumsJackChannel,
                         ::testing::Values(ChannelCase{"Channel10Heard", 10, false},
                                           ChannelCase{"Channel1Muted", 1, true},
                                           ChannelCase{"Channel16Heard", 16, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ritmello::testing
