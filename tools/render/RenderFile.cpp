// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/render/RenderRate.h"
#include "tools/render/RenderFile.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "engine/audio/MidiFile.h"
#include "engine/audio/Timeline.h"
#include "tools/cli/Cli.h"
#include "tools/render/EventLog.h"
#include "tools/render/WavFile.h"

namespace ritmello::tools {
namespace {

// The render's rate, set once from the command line before anything renders.
const uint32_t& kRate = gRenderRate;
// Frames per block. The buffer in RenderBlocks holds twice this many floats, one left and one
// right sample for each frame.
constexpr uint32_t kChunk = 4096;
// RenderFile compares the error text against this string to tell a refusing sink from the other
// failures, so no other message may use the same words.
constexpr const char* kCannotWriteAudio = "cannot write the audio";

// Event tap callback: `user` is the vector that RenderBlocks hands to StreamSetEventTap, and each
// event the synthesizer receives is appended to it in order.
void Collect(const audio::TapEvent& e, void* user) { static_cast<std::vector<audio::TapEvent>*>(user)->push_back(e); }

// The engine's last error code as readable text, for the messages below.
std::string Why() { return audio::ErrorName(audio::LastError()); }

// Closes the offline output however the render ends.
struct OfflineSession {
  // Opens the output at kRate, so gRenderRate must already hold its final value when a session is
  // made.
  OfflineSession() { open = audio::OfflineInit(kRate); }
  // Every early return in RenderBlocks passes through here, so the font and output are freed on
  // failure as well as on success.
  ~OfflineSession() {
    if (open) audio::OutputFree();
    if (font) audio::FontFree(font);
  }
  bool open = false;
  audio::Handle font = 0;
};

// Whole seconds, truncated: 125.7 gives "2:05" and 3725 gives "1:02:05".
std::string Clock(double seconds) {
  const auto s = static_cast<long>(seconds);
  char text[32];
  if (s >= 3600)
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  else
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  return text;
}

// A progress line on a terminal, for renders that take more than a moment.
class Progress {
 public:
  // The line is shown only when stderr is a terminal, so redirected or piped stderr gets no
  // carriage-return noise.
  explicit Progress(double totalSeconds) : total_(totalSeconds), shown_(isatty(STDERR_FILENO) == 1) {}
  ~Progress() {
    // Ends the line that the '\r' updates kept rewriting, so later output starts on a fresh line.
    if (printed_) std::fprintf(stderr, "\n");
  }
  void Rendered(uint64_t frames) {
    if (!shown_) return;
    const auto now = std::chrono::steady_clock::now();
    // Nothing is printed during the first 2 seconds of wall time, and after that at most once
    // every half second.
    if (now - start_ < std::chrono::seconds(2) || now - last_ < std::chrono::milliseconds(500)) return;
    last_ = now;
    printed_ = true;
    const double done = double(frames) / kRate;
    // Without a known total (MIDI length unreadable, so total_ is -1), only the elapsed time is
    // shown. Otherwise 90 s of 360 shows 25 %.
    if (total_ > 0)
      std::fprintf(stderr, "\rritmello-render: %s of %s rendered (%d %%)", Clock(done).c_str(), Clock(total_).c_str(),
                   int(100 * done / total_));
    else
      std::fprintf(stderr, "\rritmello-render: %s rendered", Clock(done).c_str());
    std::fflush(stderr);
  }

 private:
  const double total_;
  const bool shown_;
  bool printed_ = false;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point last_ = start_;
};

}  // namespace

// Reads the whole file, replays every tempo event into a timeline, and converts the end tick to
// frames and then to seconds. An unreadable or unparsable file gives -1.
double MidiFileSeconds(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return -1;
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  audio::MidiSong song;
  if (audio::ParseMidiFile(bytes.data(), bytes.size(), &song) != audio::ErrorCode::Ok) return -1;
  audio::Timeline timeline;
  timeline.Reset(kRate, song.division, 0);
  for (const audio::MidiEvent& e : song.events)
    if (e.type == audio::EventType::Tempo) timeline.SetTempoAt(e.tick, e.tempo);
  return double(timeline.FrameOf(song.endTick)) / kRate;
}

bool RenderBlocks(const RenderOptions& o, const BlockSink& sink, std::vector<audio::TapEvent>* events,
                  std::string* error) {
  OfflineSession session;
  // The comma expression stores the message and then returns false.
  if (!session.open) return *error = "cannot open the offline output: " + Why(), false;
  session.font = audio::FontInit(o.font);
  if (!session.font) return *error = o.font + ": not a SoundFont (" + Why() + ")", false;
  const audio::FontEntry entry{session.font, -1, 0};
  audio::StreamSetFonts(0, &entry, 1);
  // kDecayEnd is always set, and kLoop is added only when --loop was given.
  const uint32_t flags = audio::kDecayEnd | (o.loop ? audio::kLoop : 0);
  const audio::Handle stream = audio::StreamCreateFile(o.midi, flags);
  if (!stream) {
    *error = o.midi + ": " + Why();
    // A format error replaces the engine's generic text with a message that says what the file
    // lacks.
    if (audio::LastError() == static_cast<int32_t>(audio::ErrorCode::Format))
      *error = o.midi + ": not a Standard MIDI File, or no note or other channel event in it";
    return false;
  }
  // The tap is installed only when an event log was asked for and a vector was given, so plain
  // renders collect nothing.
  if (!o.events.empty() && events) audio::StreamSetEventTap(stream, Collect, events);
  audio::ChannelPlay(stream, false);

  // Without --seconds the render is capped at an hour: 3600 × 44100 = 158,760,000 frames.
  const uint64_t longest = static_cast<uint64_t>(kLongestPlainSeconds * kRate);
  // Rounded to the nearest frame: 1.5 s at 44100 Hz gives 66150 frames.
  const uint64_t total = o.seconds > 0 ? static_cast<uint64_t>(o.seconds * kRate + 0.5) : longest;
  std::vector<float> chunk(kChunk * 2);
  for (uint64_t done = 0; done < total;) {
    // Only an open-ended render stops when the stream goes quiet. With --seconds, the time after
    // the file ends is rendered too, filling the asked length.
    if (o.seconds <= 0 && audio::ChannelIsActive(stream) == 0) break;
    // The last block is short: of 66150 frames, 16 full blocks make 65536, which leaves 614.
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kChunk, total - done));
    audio::RenderOffline(chunk.data(), n);
    if (!sink(chunk.data(), n)) return *error = kCannotWriteAudio, false;
    done += n;
  }
  return true;
}

bool RenderToMemory(const RenderOptions& o, Rendered* result, std::string* error) {
  // Appends each block to result->audio, which grows with the whole render; that is why this is
  // meant only for short renders.
  const BlockSink keep = [result](const float* block, uint32_t frames) {
    result->audio.insert(result->audio.end(), block, block + 2 * size_t{frames});
    return true;
  };
  return RenderBlocks(o, keep, &result->events, error);
}

int RenderFile(const RenderOptions& o) {
  constexpr const char* kTool = "ritmello-render";
  std::string reason;
  // Unreadable inputs are reported before any output file is opened.
  if (!cli::Readable(o.font, &reason)) return cli::FileFailure(kTool, o.font, reason);
  if (!cli::Readable(o.midi, &reason)) return cli::FileFailure(kTool, o.midi, reason);
  double length = 0;
  // With a MIDI length of -1 (unreadable) the check passes, and RenderBlocks then reports the
  // file's problem.
  if (o.seconds <= 0) {
    length = MidiFileSeconds(o.midi);
    if (length > kLongestPlainSeconds) {
      return cli::UsageError(kTool, "\"" + o.midi + "\" plays for " + Clock(length) +
                                        ", longer than an hour: give --seconds to render that much of it");
    }
  }
  cli::OutputFile out, eventsOut;
  if (!out.Open(o.out, &reason)) return cli::FileFailure(kTool, o.out, reason);
  if (!o.events.empty() && !eventsOut.Open(o.events, &reason)) return cli::FileFailure(kTool, o.events, reason);
  WavWriter wav;
  if (!wav.Open(out.File(), kRate)) return cli::FileFailure(kTool, o.out, "cannot write");
  Progress progress(o.seconds > 0 ? o.seconds : length);
  uint64_t frames = 0;
  int writeError = 0;
  // Frames are counted and progress updated before the append, and errno is saved at once when the
  // writer refuses.
  const BlockSink write = [&](const float* block, uint32_t n) {
    frames += n;
    progress.Rendered(frames);
    if (wav.Append(block, n)) return true;
    writeError = errno;
    return false;
  };
  std::vector<audio::TapEvent> events;
  std::string error;
  // A failed write (a full disk) leaves no cut-off file that looks like a
  // render.
  if (!RenderBlocks(o, write, &events, &error)) {
    if (error == kCannotWriteAudio) {
      // A set stream error flag means the system refused the write. Otherwise the writer stopped
      // because the data would pass the WAV size limit.
      const char* why = std::ferror(out.File()) ? std::strerror(errno) : "longer than a WAV file holds (4 GB)";
      return cli::FileFailure(kTool, o.out, why);
    }
    std::fprintf(stderr, "%s: %s\n", kTool, error.c_str());
    return 1;
  }
  // The event log is written and committed before the WAV is finished.
  if (!o.events.empty() && (!WriteEventLog(eventsOut.File(), events) || !eventsOut.Commit(&reason)))
    return cli::FileFailure(kTool, o.events, reason.empty() ? "cannot write" : reason);
  if (!wav.Finish() || !out.Commit(&reason)) {
    // If the WAV then fails, the already committed log is removed, so no log is left standing
    // without its audio.
    if (!o.events.empty()) std::remove(o.events.c_str());
    return cli::FileFailure(kTool, o.out, reason.empty() ? "cannot write" : reason);
  }
  return 0;
}

}  // namespace ritmello::tools
