// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/engine/player/PlayerHarness.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "engine/player/PlayerState.h"
#include "library/AppSettings.h"
#include "library/DisplayTables.h"
#include "library/Selection.h"
#include "library/StyleCatalogue.h"
#include "tests/engine/support/TinySoundFont.h"

namespace ritmello::testing {

// Static so that FakeClock, handed to the player as a plain function pointer with no object, can
// read it. SetUp sets it to 1,000,000 before each test.
uint32_t PlayerTest::fakeNow_ = 0;

namespace {

// `user` is the heard_ vector passed in Record and RecordStream. Each tapped event is appended
// with the frame at which it was heard.
void OnTap(const audio::TapEvent& e, void* user) {
  auto* heard = static_cast<std::vector<Heard>*>(user);
  heard->push_back({e.frame, e.type, e.channel, e.data1, e.data2});
}

uint32_t FakeClock() { return PlayerTest::fakeNow_; }

// The process id plus a per-process counter gives every call a new folder. The trailing slash lets
// file names be appended directly.
std::string FreshFolder() {
  static int counter = 0;
  const auto dir = std::filesystem::temp_directory_path() /
                   ("ritmello-player-" + std::to_string(getpid()) + "-" + std::to_string(++counter));
  std::filesystem::create_directories(dir);
  return dir.string() + "/";
}

}  // namespace

// Clears the player, catalogue, options and selection before filling kit names. It then installs
// the clock and clears the window, and finally drains GUI updates queued by an earlier test.
void ResetPlayerForTest(uint32_t (*millis)()) {
  engine::ResetPlayerState();
  library::ResetCatalogue(library::StyleCatalogue);
  library::SetOptions(library::OptionsValues{});
  library::SelectedBank.store(0);
  library::SelectedUserSlot.store(-1);
  library::FillKitNames();
  engine::SetMillisClock(millis);
  engine::SetPlayerWindow(nullptr);
  engine::DrainGuiUpdates();  // drops what an earlier test left queued
}

// The clock and reset come first, and the style folder is set before any AddStyle writes into it.
// The offline output must start before the font is loaded and attached.
void PlayerTest::SetUp() {
  fakeNow_ = 1000000;
  ResetPlayerForTest(&FakeClock);
  folder_ = FreshFolder();
  engine::SetStyleFolder(folder_);
  ASSERT_TRUE(audio::OfflineInit(kRate));
  font_ = audio::FontInit(TinySoundFontFile());
  ASSERT_NE(font_, 0u);
  const audio::FontEntry entry{font_, -1, 0};
  ASSERT_TRUE(audio::StreamSetFonts(0, &entry, 1));
  heard_.reserve(1 << 16);
  // 2 * 48,000 * 20 = 1,920,000 floats, which is 20 seconds of interleaved stereo.
  audio_.reserve(2 * kRate * 20);
  audio::OutputSetParts(audio::kMainPartsDefault, audio::kMonitorPartsDefault);
}

// Frees the player's stream only if one was created, then the output and the font. Folder removal
// takes an error_code, so a failure there does not throw.
void PlayerTest::TearDown() {
  const uint32_t stream = engine::PlayerState.StreamHandle.load();
  if (stream != 0) audio::StreamFree(stream);
  audio::OutputFree();
  audio::FontFree(font_);
  engine::SetMillisClock(nullptr);
  engine::SetPlayerWindow(nullptr);
  std::error_code ec;
  std::filesystem::remove_all(folder_, ec);
}

// The bytes go to name.wsty in the test folder, while the catalogue cell's FileName records
// name.mid. The index is narrowed to uint8_t for the cell.
void PlayerTest::AddStyleBytes(int index, const Bytes& file, const std::string& timeSig,
                               int tempo, int ticksPerBeat) {
  const std::string name = "fixture" + std::to_string(index);
  std::ofstream(folder_ + name + ".wsty", std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  library::StyleEntry& e = library::StyleCatalogue[kFixtureFamily][index];
  library::SetText(e.Name, std::string_view("Fixture " + std::to_string(index)));
  library::SetText(e.FileName, std::string_view(name + ".mid"));
  library::SetText(e.TimeSig, std::string_view(timeSig));
  e.Family = kFixtureFamily;
  e.Index = static_cast<uint8_t>(index);
  e.Tempo = tempo;
  e.TicksPerBeat = ticksPerBeat;
}

void PlayerTest::AddStyle(int index, const StyleSpec& spec, int tempo,
                          const std::string& catalogueTimeSig, bool metronome) {
  // An empty catalogue time signature is built from the bar's numerator over 4, so barBeats 3
  // gives "3/4".
  const std::string timeSig =
      catalogueTimeSig.empty() ? std::to_string(spec.barBeats) + "/4" : catalogueTimeSig;
  AddStyleBytes(index, StyleFile(spec), timeSig, tempo, spec.ticksPerBeat);
  library::StyleCatalogue[kFixtureFamily][index].IsMetronome = metronome;
}

void PlayerTest::Load(int index) {
  engine::ApplyStyle(kFixtureFamily, index);
  Record();
}

void PlayerTest::Record() {
  const uint32_t stream = engine::PlayerState.StreamHandle.load();
  ASSERT_NE(stream, 0u);
  ASSERT_TRUE(audio::StreamSetEventTap(stream, &OnTap, &heard_));
}

void PlayerTest::RecordStream(uint32_t stream) {
  ASSERT_TRUE(audio::StreamSetEventTap(stream, &OnTap, &heard_));
}

// Renders in blocks of at most `block` frames, shortening the last one so that exactly `frame`
// frames exist. From 0 to 1000 with block 480, that is 480, 480, 40. Nothing is rendered if
// `frame` is already reached.
void PlayerTest::RenderTo(uint64_t frame, uint32_t block) {
  std::vector<float> buffer(2 * block);
  std::vector<float> monitor(2 * block);
  while (rendered_ < frame) {
    const auto n = static_cast<uint32_t>(std::min<uint64_t>(block, frame - rendered_));
    ASSERT_TRUE(audio::RenderOfflineOutputs(buffer.data(), monitor.data(), n));
    if (keepAudio_) audio_.insert(audio_.end(), buffer.begin(), buffer.begin() + 2 * n);
    if (keepAudio_) monitor_.insert(monitor_.end(), monitor.begin(), monitor.begin() + 2 * n);
    rendered_ += n;
  }
}

// Counts only note-ons with nonzero velocity on channel 9 at exactly `frame`. Keys 42, 33 and 34
// are dropped unless `all` is true.
std::vector<int> PlayerTest::DrumKeysAt(uint64_t frame, bool all) const {
  std::vector<int> keys;
  for (const Heard& h : heard_) {
    if (h.frame != frame || h.type != audio::EventType::Note || h.channel != 9 || h.data2 == 0) {
      continue;
    }
    const bool extra = h.data1 == kHatKey || h.data1 == 33 || h.data1 == 34;
    if (all || !extra) keys.push_back(static_cast<int>(h.data1));
  }
  std::sort(keys.begin(), keys.end());
  return keys;
}

std::vector<Heard> PlayerTest::DrumNotes(uint32_t channel) const {
  std::vector<Heard> out;
  for (const Heard& h : heard_) {
    if (h.type == audio::EventType::Note && h.channel == channel && h.data2 != 0) out.push_back(h);
  }
  return out;
}

// Scans the whole record, and later entries overwrite earlier ones. It returns the last tempo at
// or before `frame` in record order, or 0 if there is none.
uint32_t PlayerTest::TempoAt(uint64_t frame) const {
  uint32_t tempo = 0;
  for (const Heard& h : heard_) {
    if (h.type == audio::EventType::Tempo && h.frame <= frame) tempo = h.data1;
  }
  return tempo;
}

std::vector<Heard> PlayerTest::Events(audio::EventType type) const {
  std::vector<Heard> out;
  for (const Heard& h : heard_) {
    if (h.type == type) out.push_back(h);
  }
  return out;
}

}  // namespace ritmello::testing
