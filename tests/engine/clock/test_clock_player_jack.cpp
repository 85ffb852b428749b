// SPDX-License-Identifier: GPL-3.0-or-later
// MIDI clock out of the style player itself on a JACK dummy server: START,
// tap, accelerando, the count-in, a style change with another tempo and
// STOP, as a follower client sees them with JACK frame times beside the
// drums' own sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "engine/audio/AudioLayer.h"
#include "engine/audio/Devices.h"
#include "engine/clock/ClockSender.h"
#include "engine/player/CountIn.h"
#include "engine/player/Player.h"
#include "engine/player/PlayerState.h"
#include "library/AppSettings.h"
#include "library/DisplayTables.h"
#include "library/Selection.h"
#include "library/StyleCatalogue.h"
#include "tests/engine/clock/ClockRecorder.h"
#include "tests/engine/player/PlayerReset.h"
#include "tests/engine/player/StyleFixture.h"
#include "tests/engine/support/JackDevice.h"
#include "tests/engine/support/JackServer.h"
#include "tests/engine/support/TinySoundFont.h"

namespace ritmello::testing {
namespace {

using engine::PlayerState;
using test::ClockEvent;
using namespace std::chrono_literals;

constexpr uint32_t kRate = 44100;
constexpr double kMs = kRate / 1000.0;
constexpr int kFamily = 15;
constexpr uint8_t kClock = 0xF8, kStart = 0xFA, kStop = 0xFC, kSpp = 0xF2;
constexpr const char* kFollower = "JACK: clockrec:midi_in";

// Frames between two clocks at bpm.
double Gap(uint32_t bpm) { return 60.0 * kRate / bpm / 24; }
// Frames of a four-beat pattern at bpm.
double Pattern(uint32_t bpm) { return 4 * 60.0 * kRate / bpm; }

uint32_t g_millis = 0;
uint32_t FakeMillis() { return g_millis; }

std::vector<uint64_t> Frames(const std::vector<ClockEvent>& ev, uint8_t status) {
  std::vector<uint64_t> f;
  for (const ClockEvent& e : ev)
    if (e.status == status) f.push_back(e.frame);
  return f;
}

std::vector<double> Gaps(const std::vector<uint64_t>& clocks, size_t from = 0, size_t to = SIZE_MAX) {
  std::vector<double> g;
  for (size_t k = from + 1; k < clocks.size() && k <= to; ++k)
    g.push_back(static_cast<double>(clocks[k] - clocks[k - 1]));
  return g;
}

// Gaps more than one frame off `gap` (a clock sits on a whole frame, so
// exact clocks are 0 or 1 frame off the fraction).
size_t Odd(const std::vector<double>& gaps, double gap) {
  return static_cast<size_t>(std::count_if(gaps.begin(), gaps.end(), [&](double g) { return std::fabs(g - gap) > 1.0; }));
}

// Distance in frames from `frame` to the nearest of `onsets`.
double ToNearest(const std::vector<uint64_t>& onsets, uint64_t frame) {
  double best = 1e12;
  for (uint64_t o : onsets) best = std::min(best, std::fabs(static_cast<double>(o) - static_cast<double>(frame)));
  return best;
}

// A tempo the player reported, and the JACK frame when it was first seen.
struct Reported {
  uint32_t bpm;
  uint64_t frame;
};

class ClockPlayerJack : public ::testing::Test {
 protected:
  void SetUp() override {
    // One real-time server for the whole run: PortAudio must see it first.
    // Cycles of 1024 frames: the builders that share this machine starve a
    // server without real-time rights less often than at 256.
    static const std::unique_ptr<test::JackServer> jack = std::make_unique<test::JackServer>(kRate, 1024, true);
    if (!jack->Running()) GTEST_SKIP() << jack->Why();
    const int32_t device = test::JackOutputDevice();
    ASSERT_GE(device, 2) << "no JACK output in the device list";

    g_millis = 1000000;
    ResetPlayerForTest(&FakeMillis);
    engine::SetCountIn(0, false);
    dir_ = std::filesystem::temp_directory_path() / ("ritmello-clock-player-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    engine::SetStyleFolder(dir_.string() + "/");
    // Both files say 100 BPM: the clock must follow the player's tempo, the
    // catalogue's, never the file's.
    StyleSpec spec;
    spec.fileTempo = 600000;
    Write(0, StyleFile(spec), 150);
    Write(1, StyleFile(spec), 120);

    audio::SetConfig(audio::Config::BufferMs, 100);
    audio::SetConfig(audio::Config::UpdatePeriodMs, 20);
    ASSERT_TRUE(audio::OutputInit(device, kRate));
    font_ = audio::FontInit(TinySoundFontFile());
    const audio::FontEntry entry{font_, -1, 0};
    audio::StreamSetFonts(0, &entry, 1);
    ASSERT_TRUE(rec_.Open());
    ASSERT_GE(rec_.ConnectSound(), 1);
    sender_ = std::make_unique<clock::ClockSender>();
    sender_->SetPorts({kFollower});
    ASSERT_TRUE(WaitOpen()) << "the clock port did not open";
  }
  void TearDown() override {
    sender_.reset();
    engine::SetCountIn(0, false);
    engine::SetMillisClock(nullptr);
    if (audio::OutputIsOpen()) {
      for (uint32_t s : {PlayerState.NextStreamHandle.load(), PlayerState.StreamHandle.load()})
        if (s != 0) audio::StreamFree(s);
      audio::OutputFree();
      audio::FontFree(font_);
      audio::SetConfig(audio::Config::BufferMs, 250);
      audio::SetConfig(audio::Config::UpdatePeriodMs, 50);
    }
    engine::ResetPlayerState();
    library::AppSettings.AccStepBpm.store(2);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  void Write(int index, const Bytes& file, int tempo) {
    const std::string name = "clk" + std::to_string(index);
    std::ofstream(dir_ / (name + ".wsty"), std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    library::StyleEntry& e = library::StyleCatalogue[kFamily][index];
    library::SetText(e.Name, std::string_view("Clock " + std::to_string(index)));
    library::SetText(e.FileName, std::string_view(name + ".mid"));
    library::SetText(e.TimeSig, std::string_view("4/4"));
    e.Family = kFamily;
    e.Index = static_cast<uint8_t>(index);
    e.Tempo = tempo;
    e.TicksPerBeat = 480;
  }

  bool WaitOpen() const {
    for (int i = 0; i < 300; ++i) {
      for (const clock::ClockPortInfo& p : sender_->Ports())
        if (p.name == kFollower && p.open) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  // Runs the window's part for up to `seconds` (or until `done`): style
  // changes adopted on the mixer are handed on, and every tempo the player
  // reports is noted with the frame it was first seen.
  bool Watch(double seconds, const std::function<bool()>& done = nullptr) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      Note();
      if (done && done()) return true;
      engine::DrainGuiUpdates();
      std::this_thread::sleep_for(2ms);
    }
    Note();
    return !done;
  }
  void Note() {
    const uint32_t bpm = PlayerState.Bpm.load();
    if (reported_.empty() || reported_.back().bpm != bpm) reported_.push_back({bpm, rec_.Now()});
  }
  std::string ReportedText() const {
    std::ostringstream o;
    for (const Reported& r : reported_) o << r.bpm << " BPM at " << r.frame << "; ";
    return o.str();
  }

  // SPP 0 then Start first, one Start, one Stop and nothing after it.
  void ExpectOneRun(const std::vector<ClockEvent>& ev) {
    RecordProperty("cycles_skipped", static_cast<int>(Skips()));
    ASSERT_GE(ev.size(), 3u);
    EXPECT_EQ(ev[0].status, kSpp);
    EXPECT_EQ(ev[0].data, 0u) << "song position";
    EXPECT_EQ(ev[1].status, kStart);
    EXPECT_EQ(Frames(ev, kStart).size(), 1u) << "a second Start";
    EXPECT_EQ(Frames(ev, kStop).size(), 1u);
    EXPECT_EQ(ev.back().status, kStop);
  }
  // A cycle the loaded machine skips moves the sound and the clock alike by
  // one period against the follower's frame time, and may lose the messages
  // of that cycle: exact gaps and distances make room for the skips.
  size_t Skips() const { return rec_.Xruns(); }
  void ExpectSteady(const std::vector<double>& gaps, uint32_t bpm) {
    EXPECT_LE(Odd(gaps, Gap(bpm)), gaps.size() / 20 + 2 * Skips()) << "clock gaps not of " << bpm << " BPM";
  }

  // Stop comes with STOP, and no clock from where the device read at STOP.
  void ExpectStopAt(const std::vector<ClockEvent>& ev, uint64_t stopAt) {
    const std::vector<uint64_t> stops = Frames(ev, kStop), clocks = Frames(ev, kClock);
    ASSERT_FALSE(stops.empty()) << "no Stop after STOP";
    ASSERT_FALSE(clocks.empty());
    EXPECT_GE(stops.front() + rec_.Period(), stopAt) << "Stop before STOP";
    // Where the device read at STOP, not where the mixer had got to (its
    // 100 ms ahead); the margin is for this thread being slow to press.
    EXPECT_LT(stops.front(), stopAt + 0.05 * kRate + Skips() * rec_.Period()) << "Stop long after STOP";
    EXPECT_LT(clocks.back(), stopAt + 2 * rec_.Period()) << "a clock after STOP";
  }

  audio::Handle font_ = 0;
  std::filesystem::path dir_;
  test::ClockRecorder rec_;
  std::unique_ptr<clock::ClockSender> sender_;
  std::vector<Reported> reported_;
};

// START, three taps, an accelerando of three steps, STOP: Start with the
// first sound, and every clock gap is the gap of a tempo the player
// reported, in the order reported, each change heard within one clock.
TEST_F(ClockPlayerJack, StartTapAccelerandoStop) {
  engine::ApplyStyle(kFamily, 0);
  ASSERT_EQ(PlayerState.Bpm.load(), 150u);
  engine::StartStyle();
  Watch(2.0);
  for (int i = 0; i < 3; ++i) {  // 500 ms apart: 120 BPM
    g_millis += 500;
    engine::Tap();
  }
  ASSERT_EQ(PlayerState.Bpm.load(), 120u);
  Watch(1.5);
  library::AppSettings.AccStepBpm.store(20);
  engine::ToggleAccelerando();
  ASSERT_TRUE(Watch(12.0, [] { return PlayerState.Bpm.load() >= 180; })) << ReportedText();
  engine::ToggleAccelerando();
  Watch(1.0);
  const uint64_t stopAt = rec_.Now();
  engine::StopStyle();
  Watch(0.3);

  const std::vector<ClockEvent> ev = rec_.Events();
  SCOPED_TRACE(::testing::Message() << "cycles skipped: " << rec_.Xruns());
  ExpectOneRun(ev);
  ExpectStopAt(ev, stopAt);
  const uint64_t start = ev[1].frame, sound = rec_.FirstSound();
  ASSERT_GT(sound, 0u) << "no sound reached the follower";
  EXPECT_LE(std::fabs(static_cast<double>(start) - static_cast<double>(sound)), kMs)
      << "Start at " << start << ", first sound at " << sound;
  const std::vector<uint64_t> clocks = Frames(ev, kClock);
  ASSERT_GE(clocks.size(), 24u * 20);
  EXPECT_LE(std::fabs(static_cast<double>(clocks.front()) - static_cast<double>(start)), 1.0)
      << "the first clock is not on the first beat";

  // 150, the tap's 120, then 140, 160, 180.
  std::vector<uint32_t> tempos;
  for (const Reported& r : reported_) tempos.push_back(r.bpm);
  ASSERT_EQ(tempos, (std::vector<uint32_t>{150, 120, 140, 160, 180})) << ReportedText();

  const std::vector<double> gaps = Gaps(clocks);
  size_t k = 0, mixed = 0;
  std::vector<size_t> firstOf(reported_.size(), 0);
  for (size_t i = 0; i < gaps.size(); ++i) {
    if (std::fabs(gaps[i] - Gap(reported_[k].bpm)) <= 1.0) continue;
    if (k + 1 < reported_.size() && std::fabs(gaps[i] - Gap(reported_[k + 1].bpm)) <= 1.0) {
      firstOf[++k] = i;
      continue;
    }
    ++mixed;
  }
  ASSERT_EQ(k + 1, reported_.size()) << "the clock never reached " << reported_[k + 1].bpm << " BPM";
  // Between two tempos one gap may be of neither; a cycle the loaded
  // machine skips may move one more.
  EXPECT_LE(mixed, reported_.size() - 1 + 2 * Skips());
  // Each change reaches the clock once the mixer's 100 ms have played out,
  // within one clock of the old tempo.
  for (size_t t = 1; t < reported_.size(); ++t) {
    const double limit = static_cast<double>(reported_[t].frame) + 0.1 * kRate + (2 + Skips()) * rec_.Period() +
                         Gap(reported_[t - 1].bpm);
    EXPECT_LE(static_cast<double>(clocks[firstOf[t]]), limit)
        << reported_[t].bpm << " BPM reached the clock "
        << (static_cast<double>(clocks[firstOf[t]]) - static_cast<double>(reported_[t].frame)) / kMs
        << " ms after the player reported it";
  }
}

// With a bar of count-in: nothing while the four clicks play, then SPP 0 and
// Start on the style's first beat, and steady clock at its tempo.
TEST_F(ClockPlayerJack, CountInThenStartOnTheFirstBeat) {
  engine::SetCountIn(1, false);
  engine::ApplyStyle(kFamily, 1);
  engine::StartStyle();
  ASSERT_TRUE(engine::CountInRunning());
  Watch(3.5);  // 2 s of count-in, then the style
  const uint64_t stopAt = rec_.Now();
  engine::StopStyle();
  Watch(0.3);

  const std::vector<ClockEvent> ev = rec_.Events();
  SCOPED_TRACE(::testing::Message() << "cycles skipped: " << rec_.Xruns());
  ExpectOneRun(ev);
  ExpectStopAt(ev, stopAt);
  const uint64_t start = ev[1].frame;
  const std::vector<uint64_t> onsets = rec_.Onsets();
  ASSERT_GE(onsets.size(), 5u);
  const auto clicks = std::count_if(onsets.begin(), onsets.end(), [&](uint64_t o) { return o + kMs < start; });
  EXPECT_EQ(clicks, 4) << "count-in clicks before Start";
  EXPECT_LE(ToNearest(onsets, start), kMs) << "Start is not with the style's first beat";
  const std::vector<uint64_t> clocks = Frames(ev, kClock);
  ASSERT_GE(clocks.size(), 24u * 2);
  EXPECT_LE(std::fabs(static_cast<double>(clocks.front()) - static_cast<double>(start)), 1.0);
  ExpectSteady(Gaps(clocks), 120);
}

// A style of 150 BPM chosen while one of 120 plays: it starts at the pattern
// end, and the clock goes on through the seam with no Start or Stop, at the
// new style's tempo from the seam's clock on, or at the old one under the
// tempo lock.
struct ChangeCase {
  const char* name;
  bool tempoLock;
  uint32_t newBpm;
};
void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }

class StyleChange : public ClockPlayerJack, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(StyleChange, ClockGoesOnThroughTheSeam) {
  const ChangeCase& c = GetParam();
  engine::ApplyStyle(kFamily, 1);
  if (c.tempoLock) engine::ToggleTempoLock();
  engine::StartStyle();
  ASSERT_TRUE(Watch(5.0, [] { return PlayerState.BeatCount.load() == 2; }));
  engine::ApplyStyle(kFamily, 0);
  ASSERT_TRUE(Watch(5.0, [] { return PlayerState.LoadedCell.load() == kFamily * 64; }));
  Watch(2.5);
  EXPECT_EQ(PlayerState.Bpm.load(), c.newBpm);
  const uint64_t stopAt = rec_.Now();
  engine::StopStyle();
  Watch(0.3);

  const std::vector<ClockEvent> ev = rec_.Events();
  SCOPED_TRACE(::testing::Message() << "cycles skipped: " << rec_.Xruns());
  ExpectOneRun(ev);
  ExpectStopAt(ev, stopAt);
  const uint64_t start = ev[1].frame;
  const std::vector<uint64_t> clocks = Frames(ev, kClock);
  // The seam: one pattern of four beats at 120 BPM, 96 clocks, after Start
  // (later by the cycles skipped, and a clock of a skipped cycle may be lost).
  ASSERT_GE(clocks.size(), 96u + 24 * 4);
  const double seam = static_cast<double>(start) + Pattern(120);
  size_t at = 0;
  for (size_t i = 1; i < clocks.size(); ++i)
    if (std::fabs(clocks[i] - seam) < std::fabs(clocks[at] - seam)) at = i;
  EXPECT_NEAR(static_cast<double>(clocks[at]), seam, 1.0 + static_cast<double>(Skips() * rec_.Period()));
  if (Skips() == 0) {
    EXPECT_EQ(at, 96u) << "clocks lost or added before the seam";
  }
  EXPECT_LE(ToNearest(rec_.Onsets(), clocks[at]), kMs) << "the new style's first beat is not on the seam's clock";
  ExpectSteady(Gaps(clocks, 0, at), 120);
  const std::vector<double> after = Gaps(clocks, at);
  EXPECT_NEAR(after.front(), Gap(c.newBpm), 1.0 + static_cast<double>(Skips() * rec_.Period()))
      << "the first clock after the seam";
  ExpectSteady(after, c.newBpm);
}

INSTANTIATE_TEST_SUITE_P(ClockPlayerJack, StyleChange,
                         ::testing::Values(ChangeCase{"NewStylesTempo", false, 150},
                                           ChangeCase{"TempoLockKeepsTheOld", true, 120}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ritmello::testing
