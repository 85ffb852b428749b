// SPDX-License-Identifier: GPL-3.0-or-later
// ritmello-demo: a short headless demonstration of the engine. Opens output
// device 0 ("No sound", the real clock without hardware), loads the drum
// SoundFont, plays a built-in one-bar drum loop for a few seconds and prints
// what happened.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

#include "engine/audio/AudioLayer.h"
#include "engine/output/OutputSetup.h"

namespace {

namespace audio = ritmello::audio;

// Ticks per quarter note, written into the file header; the beat syncs below sit at multiples of
// it, so beat 3 is tick 1440.
constexpr uint16_t kDivision = 480;
// How long main sleeps while the loop plays; at 100 bpm that is a little over eight beats, so the
// one-bar loop comes round about twice.
constexpr double kSeconds = 5.0;

// One bar of 4/4 at 100 bpm on the drum channel: kick on 1 and 3, snare on
// 2 and 4, closed hi-hat on every eighth.
std::vector<uint8_t> DrumLoop() {
  // The track body is built first because the track chunk's length, written before it, needs its
  // final size.
  std::vector<uint8_t> track;
  // Writes a delta time as a MIDI variable-length number: seven bits per byte, most significant
  // group first, every byte but the last with its top bit set. For 230 (kDivision / 2 - 10) the
  // low group is 0x66 and the high group 1, giving 0x81 0x66. At most four bytes are written, so
  // 28 bits.
  auto delta = [&](uint32_t d) {
    uint8_t b[4];
    int n = 0;
    do b[n++] = d & 0x7F; while ((d >>= 7) && n < 4);
    while (n--) track.push_back(static_cast<uint8_t>(b[n] | (n ? 0x80 : 0)));
  };
  auto bytes = [&](std::initializer_list<uint8_t> b) { track.insert(track.end(), b); };
  delta(0), bytes({0xFF, 0x58, 4, 4, 2, 24, 8});
  delta(0), bytes({0xFF, 0x51, 3, 0x09, 0x27, 0xC0});  // 600000 us: 100 bpm
  for (int eighth = 0; eighth < 8; ++eighth) {
    // Each eighth spans 240 ticks: the hits at its start, their 0x89 releases 10 ticks later, then
    // 230 ticks to the next eighth; the first eighth starts at tick 0.
    delta(eighth == 0 ? 0 : kDivision / 2 - 10);
    bytes({0x99, 42, 80});
    // Kick and snare share the hi-hat's tick through zero deltas, and their releases below share
    // the hi-hat's release tick the same way.
    if (eighth % 4 == 0) delta(0), bytes({0x99, 36, 110});
    if (eighth % 4 == 2) delta(0), bytes({0x99, 38, 105});
    delta(10), bytes({0x89, 42, 0});
    if (eighth % 4 == 0) delta(0), bytes({0x89, 36, 0});
    if (eighth % 4 == 2) delta(0), bytes({0x89, 38, 0});
  }
  // The last releases fall at tick 7 * 240 + 10 = 1690, so this delta of 230 puts the end of track
  // at 1920, four beats of 480.
  delta(kDivision / 2 - 10), bytes({0xFF, 0x2F, 0});  // the bar ends at tick 1920
  // Standard MIDI file header: a six-byte chunk with format 0, one track and kDivision split into
  // high and low byte, followed by the track chunk's tag.
  std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, kDivision >> 8, kDivision & 0xFF,
                               'M', 'T', 'r', 'k'};
  const uint32_t len = static_cast<uint32_t>(track.size());
  // The track length goes in big-endian, as the file format requires.
  file.insert(file.end(), {uint8_t(len >> 24), uint8_t(len >> 16), uint8_t(len >> 8), uint8_t(len)});
  file.insert(file.end(), track.begin(), track.end());
  return file;
}

// Written by the sync callbacks and read by main, hence atomic.
std::atomic<int> gNotes{0};
std::atomic<int> gBeats{0};
// Output frame count taken when playback starts; the zero point of every time printed.
std::atomic<uint64_t> gStartFrame{0};

void OnEvent(audio::Handle, audio::Handle, uint32_t data, void*) {
  // Counts only note events whose parameter is at least 256; the sync is set with kSyncMixTime, so
  // it counts notes as they are mixed, not as they are heard.
  if (audio::SyncEventType(data) == audio::EventType::Note && audio::SyncEventParam(data) >= 256) ++gNotes;
}

void OnBeatHeard(audio::Handle, audio::Handle, uint32_t tick, void*) {
  const int beat = ++gBeats;
  // Seconds since START are the frames the output has played since then divided by the default
  // rate; 66150 frames at 44100 Hz print as 1.500 s.
  std::printf("  beat %d heard (tick %u of the bar) %.3f s after START\n", beat, tick,
              static_cast<double>(audio::OutputFramesPlayed() - gStartFrame.load()) / audio::kDefaultSampleRate);
}

std::string FindFont() {
  const std::string beside = ritmello::engine::SoundFontPath();
  std::error_code ec;
  // The error_code form keeps a failing check from throwing; any failure falls through to the
  // system path.
  if (std::filesystem::exists(beside, ec)) return beside;
  return "/usr/share/sounds/sf2/FluidR3_GM.sf2";
}

}  // namespace

int main() {
  std::printf("Ritmello engine demonstration\n");
  std::printf("Output devices:\n");
  const std::vector<std::string> devices = ritmello::engine::Read_Audio_Device_Info();
  for (size_t i = 0; i < devices.size(); ++i) std::printf("  %zu: %s\n", i, devices[i].c_str());

  // Both settings are made before OutputInit opens the device, the update period derived from the
  // same 250 ms buffer.
  audio::SetConfig(audio::Config::BufferMs, 250);
  audio::SetConfig(audio::Config::UpdatePeriodMs, ritmello::engine::UpdatePeriodFor(250));
  if (!audio::OutputInit(audio::kDeviceNoSound, audio::kDefaultSampleRate)) {
    std::printf("Could not open device 0: %s\n", audio::ErrorName(audio::LastError()));
    return 1;
  }
  std::printf("Opened device 0 (No sound) at 44100 Hz, buffer 250 ms\n");

  const std::string fontPath = FindFont();
  const auto loadStart = std::chrono::steady_clock::now();
  const audio::Handle font = audio::FontInit(fontPath);
  const double loadMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - loadStart).count();
  // A missing font is not fatal: the stream still plays and the syncs still fire, only silently.
  if (font) {
    const audio::FontEntry entry{font, -1, 0};
    audio::StreamSetFonts(0, &entry, 1);
    std::printf("SoundFont %s loaded in %.0f ms\n", fontPath.c_str(), loadMs);
  } else {
    std::printf("SoundFont %s not loaded (%s): the loop plays silently\n", fontPath.c_str(),
                audio::ErrorName(audio::LastError()));
  }

  const std::vector<uint8_t> midi = DrumLoop();
  // midi is a local of main that lives until after StreamFree at the end.
  const audio::Handle stream =
      audio::StreamCreateMemory(midi.data(), midi.size(), ritmello::engine::StyleStreamFlags(1));
  if (!stream) {
    std::printf("Stream not created: %s\n", audio::ErrorName(audio::LastError()));
    return 1;
  }
  std::string mark;
  audio::StreamGetTimeSigMark(stream, 0, &mark);
  std::printf("Drum loop: one bar, time signature mark \"%s\", 100 bpm, looping\n", mark.c_str());
  audio::ChannelSetSync(stream, audio::kSyncEvent | audio::kSyncMixTime, 0, OnEvent, nullptr);
  // One sync per beat at ticks 0, 480, 960 and 1440; gBeats counts every firing, so it grows past
  // four when the bar repeats.
  for (uint32_t beat = 0; beat < 4; ++beat)
    audio::ChannelSetSync(stream, audio::kSyncTick, beat * kDivision, OnBeatHeard, nullptr);

  std::printf("Playing for %.0f seconds:\n", kSeconds);
  // Taken just before ChannelPlay so the printed times measure from the start of playback.
  gStartFrame.store(audio::OutputFramesPlayed());
  audio::ChannelPlay(stream, false);
  std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(kSeconds * 1000)));
  audio::ChannelStop(stream);

  std::printf("Stopped. %d beats heard, %d notes mixed, %.2f s of output consumed since START\n", gBeats.load(),
              gNotes.load(),
              static_cast<double>(audio::OutputFramesPlayed() - gStartFrame.load()) / audio::kDefaultSampleRate);
  // Freed in reverse order of creation: stream, then output, then the font if it loaded.
  audio::StreamFree(stream);
  audio::OutputFree();
  if (font) audio::FontFree(font);
  return 0;
}
