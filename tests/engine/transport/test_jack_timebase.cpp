// SPDX-License-Identifier: GPL-3.0-or-later
// JACK transport of the style player itself on a JACK dummy server: as the
// timebase master, a follower client reads bar, beat, tick and tempo in its
// own cycles beside the drums' sound through a count-in, taps, an
// accelerando, a fill's return and a change to a style of another meter and
// tempo; STOP stops the transport. Following, another client's start and
// stop start and stop the player.
#include <jack/jack.h>
#include <jack/transport.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "engine/audio/AudioLayer.h"
#include "engine/audio/Transport.h"
#include "engine/player/BeatMarks.h"
#include "engine/player/CountIn.h"
#include "engine/player/Player.h"
#include "engine/player/PlayerState.h"
#include "library/AppSettings.h"
#include "library/StyleCatalogue.h"
#include "tests/engine/player/PlayerReset.h"
#include "tests/engine/support/JackDevice.h"
#include "tests/engine/support/JackServer.h"
#include "tests/engine/support/SmfWriter.h"
#include "tests/engine/support/TinySoundFont.h"

namespace ritmello::testing {
namespace {

using engine::PlayerState;
using namespace std::chrono_literals;

constexpr uint32_t kRate = 48000;
constexpr double kMs = kRate / 1000.0;
constexpr int kFamily = 15;

// One cycle as the follower saw it: the transport at the cycle's first frame.
struct Seen {
  uint64_t cycle;  // JACK frame time of the cycle's first frame
  jack_transport_state_t state;
  jack_position_t pos;
};

// A JACK client of the test's own: reads the transport in its process
// callback every cycle, and notes the frame of every onset of the sound fed
// to its audio input (a sound after at least 100 ms of silence).
class TransportRecorder {
 public:
  TransportRecorder() : seen_(1 << 15), onsets_(1 << 12) {}
  ~TransportRecorder() {
    if (client_) jack_client_close(client_);
  }
  bool Open() {
    client_ = jack_client_open("transrec", JackNoStartServer, nullptr);
    if (!client_) return false;
    audio_ = jack_port_register(client_, "audio_in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(client_, &Process, this);
    jack_set_xrun_callback(client_, &Xrun, this);
    return audio_ && jack_activate(client_) == 0;
  }
  int ConnectSound() {
    int n = 0;
    const char** ports = jack_get_ports(client_, "Ritmello", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
    for (int i = 0; ports && ports[i]; ++i)
      if (jack_connect(client_, ports[i], jack_port_name(audio_)) == 0) ++n;
    if (ports) jack_free(ports);
    return n;
  }
  jack_client_t* Client() const { return client_; }
  std::vector<Seen> Cycles() const {
    const size_t n = count_.load(std::memory_order_acquire);
    return std::vector<Seen>(seen_.begin(), seen_.begin() + static_cast<long>(n));
  }
  std::vector<uint64_t> Onsets() const {
    const size_t n = onsetCount_.load(std::memory_order_acquire);
    return std::vector<uint64_t>(onsets_.begin(), onsets_.begin() + static_cast<long>(n));
  }
  size_t CycleCount() const { return count_.load(std::memory_order_acquire); }
  jack_transport_state_t State() const {
    const size_t n = count_.load(std::memory_order_acquire);
    return n ? seen_[n - 1].state : JackTransportStopped;
  }
  uint32_t Xruns() const { return xruns_.load(); }
  uint32_t Period() const { return jack_get_buffer_size(client_); }

 private:
  static int Xrun(void* arg) {
    static_cast<TransportRecorder*>(arg)->xruns_.fetch_add(1);
    return 0;
  }
  static int Process(jack_nframes_t frames, void* arg) {
    auto* r = static_cast<TransportRecorder*>(arg);
    const uint64_t cycle = jack_last_frame_time(r->client_);
    const size_t n = r->count_.load(std::memory_order_relaxed);
    if (n < r->seen_.size()) {
      Seen& s = r->seen_[n];
      s.cycle = cycle;
      s.state = jack_transport_query(r->client_, &s.pos);
      r->count_.store(n + 1, std::memory_order_release);
    }
    const auto* in = static_cast<const float*>(jack_port_get_buffer(r->audio_, frames));
    // Cycles this client missed (a loaded machine) are not silence: a sound
    // that rang at the gap is taken to ring through it, so that it does not
    // count as a new onset after it.
    if (r->nextCycle_ != 0 && cycle > r->nextCycle_ && r->lastSound_ != 0 && r->nextCycle_ - r->lastSound_ <= kRate / 10)
      r->lastSound_ = cycle;
    r->nextCycle_ = cycle + frames;
    for (jack_nframes_t i = 0; i < frames; ++i) {
      const uint64_t at = cycle + i;
      if (in[i] > 0.001f || in[i] < -0.001f) {
        if (r->lastSound_ == 0 || at - r->lastSound_ > kRate / 10) {
          const size_t k = r->onsetCount_.load(std::memory_order_relaxed);
          if (k < r->onsets_.size()) {
            r->onsets_[k] = at;
            r->onsetCount_.store(k + 1, std::memory_order_release);
          }
        }
        r->lastSound_ = at;
      }
    }
    return 0;
  }

  jack_client_t* client_ = nullptr;
  jack_port_t* audio_ = nullptr;
  std::vector<Seen> seen_;
  std::atomic<size_t> count_{0};
  std::vector<uint64_t> onsets_;
  std::atomic<size_t> onsetCount_{0};
  uint64_t lastSound_ = 0;  // process thread only
  uint64_t nextCycle_ = 0;  // process thread only: where the next cycle should begin
  std::atomic<uint32_t> xruns_{0};
};

uint32_t g_millis = 0;
uint32_t FakeMillis() { return g_millis; }

// A style whose every section plays one click on each beat and nothing
// else, so each beat is one onset: `beats` beats of a quarter note.
Bytes BeatStyle(uint8_t beats) {
  constexpr uint16_t kDivision = 480;
  SmfWriter smf(0, kDivision);
  SmfTrack& track = smf.AddTrack();
  track.TimeSig(0, beats, 2);
  track.Tempo(0, 600000);
  uint32_t now = 0;
  for (uint32_t beat = 0; beat < beats; ++beat) {
    const uint32_t at = beat * kDivision;
    bool first = true;
    for (uint8_t channel : {0, 1, 4, 6, 8}) {
      track.NoteOn(first ? at - now : 0, channel, 38, 100);
      first = false;
    }
    now = at;
    first = true;
    for (uint8_t channel : {0, 1, 4, 6, 8}) {
      track.NoteOff(first ? kDivision / 8 : 0, channel, 38);
      first = false;
    }
    now = at + kDivision / 8;
  }
  track.EndOfTrack(beats * kDivision - now);
  return smf.Build();
}

class TransportJack : public ::testing::Test {
 protected:
  void SetUp() override {
    // One real-time server for the whole run: PortAudio must see it first.
    static const std::unique_ptr<test::JackServer> jack = std::make_unique<test::JackServer>(kRate, 1024, true);
    if (!jack->Running()) GTEST_SKIP() << jack->Why();
    const int32_t device = test::JackOutputDevice();
    ASSERT_GE(device, 2) << "no JACK output in the device list";

    g_millis = 1000000;
    ResetPlayerForTest(&FakeMillis);
    engine::SetCountIn(0, false);
    dir_ = std::filesystem::temp_directory_path() / ("ritmello-transport-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    engine::SetStyleFolder(dir_.string() + "/");
    Write(0, BeatStyle(8), "4/4", 150);  // two bars of 4/4 a pattern
    Write(1, BeatStyle(3), "3/4", 100);

    audio::SetConfig(audio::Config::BufferMs, 100);
    ASSERT_TRUE(audio::OutputInit(device, kRate));
    font_ = audio::FontInit(TinySoundFontFile());
    const audio::FontEntry entry{font_, -1, 0};
    audio::StreamSetFonts(0, &entry, 1);
    ASSERT_TRUE(rec_.Open());
    ASSERT_GE(rec_.ConnectSound(), 1);
    audio::TransportChange stale;
    while (audio::TakeTransportChange(&stale)) {
    }
  }
  void TearDown() override {
    audio::SetTransportMaster(false);
    audio::SetTransportFollow(false);
    engine::SetCountIn(0, false);
    engine::SetMillisClock(nullptr);
    if (audio::OutputIsOpen()) {
      for (uint32_t s : {PlayerState.NextStreamHandle.load(), PlayerState.StreamHandle.load()})
        if (s != 0) audio::StreamFree(s);
      audio::OutputFree();
      audio::FontFree(font_);
      audio::SetConfig(audio::Config::BufferMs, 250);
    }
    engine::ResetPlayerState();
    library::AppSettings.AccStepBpm.store(2);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  void Write(int index, const Bytes& file, const char* timeSig, int tempo) {
    const std::string name = "trn" + std::to_string(index);
    std::ofstream(dir_ / (name + ".wsty"), std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    library::StyleEntry& e = library::StyleCatalogue[kFamily][index];
    library::SetText(e.Name, std::string_view("Transport " + std::to_string(index)));
    library::SetText(e.FileName, std::string_view(name + ".mid"));
    library::SetText(e.TimeSig, std::string_view(timeSig));
    e.Family = kFamily;
    e.Index = static_cast<uint8_t>(index);
    e.Tempo = tempo;
    e.TicksPerBeat = 480;
  }

  // Runs the window's part for up to `seconds`, or until `done`: style
  // changes adopted on the mixer are handed on, and a transport change seen
  // while following goes to the player as the window hands it on.
  bool Watch(double seconds, const std::function<bool()>& done = nullptr) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      audio::TransportChange c;
      while (audio::TakeTransportChange(&c)) {
        changes_.push_back(c);
        engine::FollowTransport(c.rolling);
      }
      if (done && done()) return true;
      engine::DrainGuiUpdates();
      std::this_thread::sleep_for(2ms);
    }
    return !done;
  }
  bool Playing() const {
    const uint32_t s = PlayerState.StreamHandle.load();
    return engine::CountInRunning() || (s != 0 && audio::ChannelIsActive(s) != 0);
  }

  audio::Handle font_ = 0;
  std::filesystem::path dir_;
  TransportRecorder rec_;
  std::vector<audio::TransportChange> changes_;
};

// Where beat `i` (counted from the first onset) lies, given the index of the
// first beat of the 3/4 style.
struct Expected {
  int bar;
  int beat;
  int perBar;
};
Expected BeatAt(size_t i, size_t seam) {
  if (i < seam) return {static_cast<int>(i / 4) + 1, static_cast<int>(i % 4) + 1, 4};
  const size_t j = i - seam;
  return {static_cast<int>(seam / 4 + j / 3) + 1, static_cast<int>(j % 3) + 1, 3};
}

TEST_F(TransportJack, MasterBarBeatTickAndTempoFollowWhatIsHeard) {
  audio::SetTransportMaster(true);
  ASSERT_TRUE(audio::TransportOnJack());
  engine::SetCountIn(1, false);
  engine::ApplyStyle(kFamily, 0);
  ASSERT_EQ(PlayerState.Bpm.load(), 150u);
  engine::StartStyle();
  Watch(3.0);  // a bar of count-in, then the style
  for (int i = 0; i < 3; ++i) {  // 500 ms apart: 120 BPM
    g_millis += 500;
    engine::Tap();
  }
  ASSERT_EQ(PlayerState.Bpm.load(), 120u);
  // A fill pressed in the pattern's first bar returns at its middle: the
  // pattern starts again there, at the very frame its second bar begins.
  ASSERT_TRUE(Watch(6.0, [] { return PlayerState.BeatCount.load() == 1; }));
  engine::PressFill(PlayerState.MainSection.load());
  ASSERT_TRUE(Watch(6.0, [] { return PlayerState.FillReturn.load(); }));
  ASSERT_TRUE(Watch(6.0, [] { return !PlayerState.FillReturn.load(); }));
  Watch(1.0);
  library::AppSettings.AccStepBpm.store(20);
  engine::ToggleAccelerando();
  ASSERT_TRUE(Watch(12.0, [] { return PlayerState.Bpm.load() >= 160; }));
  engine::ToggleAccelerando();
  engine::ApplyStyle(kFamily, 1);
  ASSERT_TRUE(Watch(6.0, [] { return PlayerState.LoadedCell.load() == kFamily * 64 + 1; }));
  Watch(2.5);
  ASSERT_EQ(PlayerState.Bpm.load(), 100u);
  engine::StopStyle();
  ASSERT_TRUE(Watch(2.0, [&] { return rec_.State() == JackTransportStopped; })) << "STOP left the transport rolling";

  const std::vector<Seen> seen = rec_.Cycles();
  const std::vector<uint64_t> onsets = rec_.Onsets();
  SCOPED_TRACE(::testing::Message() << "cycles skipped: " << rec_.Xruns());
  ASSERT_GE(onsets.size(), 30u);
  // The 3/4 style's first beat: the first interval of 100 BPM.
  const double at100 = 60.0 * kRate / 100;
  size_t seam = 0;
  for (size_t i = 1; i + 1 < onsets.size() && seam == 0; ++i)
    if (std::fabs(static_cast<double>(onsets[i + 1] - onsets[i]) - at100) < 2 * kMs) seam = i;
  ASSERT_GT(seam, 4u) << "no beat of the 3/4 style";
  ASSERT_EQ(seam % 4, 0u) << "the 4/4 part (count-in included) did not end on a bar";

  // START and the transport frame: START asks at once, and the transport
  // rolls from frame 0 at the start of a later cycle (JACK's Starting cycle
  // comes first), while the sound already plays; bar, beat and tick there
  // are those of the frame heard (checked below with every cycle).
  auto rolling = std::find_if(seen.begin(), seen.end(), [](const Seen& s) { return s.state == JackTransportRolling; });
  ASSERT_NE(rolling, seen.end()) << "START did not roll the transport";
  EXPECT_EQ(rolling->pos.frame, 0u) << "START rolls from frame 0";
  EXPECT_LE(rolling->cycle, onsets[0] + 3 * rec_.Period() * (1 + rec_.Xruns())) << "the transport rolled late";
  RecordProperty("first_click_to_rolling_frames", static_cast<int>(rolling->cycle - onsets[0]));

  // Every rolling cycle against the beat heard in it; a cycle within a
  // millisecond of an onset could be either beat (the sound starts on the
  // synthesizer's 64-frame block nearest to its frame).
  size_t checked = 0, wrongPlace = 0, wrongTick = 0, tempoChecked = 0, wrongTempo = 0;
  std::ostringstream firstWrong;
  for (const Seen& s : seen) {
    if (s.state != JackTransportRolling) continue;
    ASSERT_TRUE(s.pos.valid & JackPositionBBT) << "no bar and beat at " << s.cycle;
    if (s.cycle + kMs < onsets[0]) {
      EXPECT_EQ(s.pos.bar, 1);
      EXPECT_EQ(s.pos.beat, 1);
      EXPECT_EQ(s.pos.tick, 0);
      continue;
    }
    const auto next = std::upper_bound(onsets.begin(), onsets.end(), s.cycle);
    if (next == onsets.begin() || next == onsets.end()) continue;
    const size_t i = static_cast<size_t>(next - onsets.begin()) - 1;
    const double from = static_cast<double>(s.cycle - onsets[i]), span = static_cast<double>(*next - onsets[i]);
    if (from < kMs || span - from < kMs || i + 1 >= onsets.size() - 1) continue;
    const Expected e = BeatAt(i, seam);
    ++checked;
    if (s.pos.bar != e.bar || s.pos.beat != e.beat || s.pos.beats_per_bar != e.perBar || s.pos.beat_type != 4.0f) {
      if (wrongPlace++ == 0)
        firstWrong << "at onset " << i << ": " << s.pos.bar << "|" << s.pos.beat << " of " << s.pos.beats_per_bar
                   << ", heard " << e.bar << "|" << e.beat << " of " << e.perBar;
      continue;
    }
    // The tick and the tempo where the beat heard has one tempo throughout
    // (a tap or a step changes it from a tick within the beat).
    auto inBeat = [&](const Seen& o) { return o.cycle > onsets[i] && o.cycle < *next; };
    bool steady = true;
    for (const Seen& o : seen)
      if (inBeat(o) && o.pos.beats_per_minute != s.pos.beats_per_minute) steady = false;
    if (!steady) continue;
    const double tick = from / span * s.pos.ticks_per_beat;
    if (std::fabs(s.pos.tick - tick) > 2 * kMs / span * s.pos.ticks_per_beat + 1) ++wrongTick;
    ++tempoChecked;
    if (std::fabs(s.pos.beats_per_minute - 60.0 * kRate / span) > 0.01 * s.pos.beats_per_minute) ++wrongTempo;
  }
  RecordProperty("cycles_checked", static_cast<int>(checked));
  RecordProperty("cycles_tempo_checked", static_cast<int>(tempoChecked));
  EXPECT_GE(checked, 60u);
  EXPECT_EQ(wrongPlace, 0u) << firstWrong.str();
  EXPECT_GE(tempoChecked, 30u);
  EXPECT_EQ(wrongTick, 0u);
  EXPECT_EQ(wrongTempo, 0u);
}

// Another client rolls and stops the transport: the player starts and
// stops, through the queue the window drains; our own START and STOP as
// master are not taken for another's.
TEST_F(TransportJack, FollowsAnotherMastersStartAndStop) {
  audio::SetTransportFollow(true);
  engine::ApplyStyle(kFamily, 0);
  // Following begins on a standing transport.
  jack_transport_stop(rec_.Client());
  ASSERT_TRUE(Watch(2.0, [&] { return rec_.CycleCount() > 4 && rec_.State() == JackTransportStopped; }));
  const size_t primed = rec_.CycleCount();
  ASSERT_TRUE(Watch(2.0, [&] { return rec_.CycleCount() > primed + 2; }));
  ASSERT_TRUE(changes_.empty());
  jack_transport_locate(rec_.Client(), 0);
  jack_transport_start(rec_.Client());
  ASSERT_TRUE(Watch(3.0, [&] { return Playing(); })) << "the transport rolled, the player did not start";
  ASSERT_EQ(changes_.size(), 1u);
  EXPECT_TRUE(changes_[0].rolling);
  jack_transport_stop(rec_.Client());
  ASSERT_TRUE(Watch(3.0, [&] { return !Playing(); })) << "the transport stopped, the player did not";
  ASSERT_EQ(changes_.size(), 2u);
  EXPECT_FALSE(changes_[1].rolling);

  // Master and follower at once: START rolls the transport and nothing
  // comes back as a change.
  audio::SetTransportMaster(true);
  engine::StartStyle();
  ASSERT_TRUE(Watch(3.0, [&] { return rec_.State() == JackTransportRolling; }));
  const size_t cycles = rec_.CycleCount();
  ASSERT_TRUE(Watch(3.0, [&] { return rec_.CycleCount() > cycles + 4; }));
  EXPECT_TRUE(Playing());
  engine::StopStyle();
  ASSERT_TRUE(Watch(3.0, [&] { return rec_.State() == JackTransportStopped; }));
  const size_t after = rec_.CycleCount();
  ASSERT_TRUE(Watch(3.0, [&] { return rec_.CycleCount() > after + 4; }));
  EXPECT_EQ(changes_.size(), 2u) << "our own START or STOP came back as another master's";
  EXPECT_FALSE(Playing());

  // Off JACK the options stand and do nothing.
  audio::OutputFree();
  audio::FontFree(font_);
  EXPECT_FALSE(audio::TransportOnJack());
  EXPECT_TRUE(audio::TransportMaster());
}

}  // namespace
}  // namespace ritmello::testing
