// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/render/RenderRate.h"
#include "tools/render/Performance.h"
#include "library/ProgramFolder.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "engine/player/Player.h"
#include "engine/player/PlayerState.h"
#include "library/DisplayTables.h"
#include "library/StyleCatalogue.h"
#include "tools/cli/Cli.h"
#include "tools/render/EventLog.h"
#include "tools/render/RenderOptions.h"
#include "tools/render/WavFile.h"

namespace ritmello::tools {

namespace fs = std::filesystem;

namespace {

// The render's rate, set once from the command line before anything renders.
const uint32_t& kRate = gRenderRate;
// Frames rendered per pass of the loop in RenderPerformance; presses, the stopping checks and
// control ticks take effect only between blocks, so at most 64 frames late.
constexpr uint32_t kBlock = 64;
// At 44100 Hz this is 4410 frames; integer division drops any remainder.
uint32_t ControlTickFrames() { return kRate / 10; }  // the main window's 100 ms timer
// Upper bound for --seconds, and the render's length limit when --seconds is not given.
constexpr double kLongestSeconds = 3600;
// A file outside the catalogue plays from this cell (a family with no button).
constexpr int kOwnFileFamily = 15;
constexpr int kOwnFileIndex = 63;

constexpr const char* kUsage =
    "usage: ritmello-render --style FAMILY:INDEX | --style-file PATH --tpb T --timesig N/D "
    "[--tempo BPM] [--script \"start@0 fill2@1.5 end@6\"] [--seconds S] [--font FILE.sf2] [--gain 50..200] "
    "[--styles DIR] --out FILE.wav [--events FILE]";

// The whole text must be a number: end == text rejects an empty or non-numeric string, *end
// rejects trailing characters, and the negated range test also rejects NaN.
bool ParseNumber(const char* text, double lo, double hi, double* out) {
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  if (end == text || *end != '\0' || !(v >= lo && v <= hi)) return false;
  *out = v;
  return true;
}

// Fractions pass the range check and are truncated, so "3.7:12" selects family 3, index 12.
bool ParseStyleCell(const std::string& text, PerformanceOptions* o) {
  const auto colon = text.find(':');
  double f = 0, i = 0;
  if (colon == std::string::npos) return false;
  if (!ParseNumber(text.substr(0, colon).c_str(), 0, 15, &f) ||
      !ParseNumber(text.substr(colon + 1).c_str(), 0, 63, &i)) {
    return false;
  }
  o->family = static_cast<int>(f);
  o->index = static_cast<int>(i);
  return true;
}

// The render's own clock: milliseconds of rendered output, for tap tempo.
uint64_t g_renderedFrames = 0;
// Installed as the engine's millisecond clock, so tap tempo measures rendered time rather than
// wall time; 88200 frames at 44100 Hz read as 2000 ms.
uint32_t RenderedMillis() { return static_cast<uint32_t>(g_renderedFrames * 1000 / kRate); }

// Events of every style stream, moved onto the output's timeline. A stream
// counts its own frames, which stand still while it is stopped; while it
// plays, output frame = stream frame + offset. Events that a stream sends
// before its offset is known (its first fill when it starts) wait for it.
struct StreamEvents {
  // Points at the Performance result's event list, shared by the entries of every stream.
  std::vector<audio::TapEvent>* out = nullptr;
  const bool* closed = nullptr;  // the collector's: the render is over
  uint32_t stream = 0;
  int64_t offset = 0;
  bool synced = false;
  std::vector<audio::TapEvent> pending;

  void Put(audio::TapEvent e) {
    // With offset 44160 an event at stream frame 700 lands on output frame 44860; a negative
    // result is clamped to frame 0.
    e.frame = static_cast<uint64_t>(std::max<int64_t>(0, static_cast<int64_t>(e.frame) + offset));
    out->push_back(e);
  }
};

// Outlives the offline session: freeing a stream that still plays renders
// its fade-out, whose callbacks still send events through the taps. Once the
// render is over (Close) those events are dropped: they are not part of it.
struct EventCollector {
  std::vector<audio::TapEvent>* events = nullptr;
  std::vector<std::unique_ptr<StreamEvents>> streams;
  bool closed = false;

  void Close() { closed = true; }
  // The entry of the stream the player holds now, or null when that stream got no entry from the
  // hook.
  StreamEvents* Current() {
    const uint32_t stream = engine::PlayerState.StreamHandle.load();
    for (auto& s : streams) {
      if (s->stream == stream) return s.get();
    }
    return nullptr;
  }
  // Before each block: the offset of the playing stream, which starts or
  // restarts being heard at the output's next frame.
  void Sync() {
    StreamEvents* s = Current();
    if (s == nullptr) return;
    // The stream's byte position divided by 4 is taken as the frames of it heard so far. With
    // 44800 frames rendered and 640 heard the offset is 44160.
    const auto heard = static_cast<int64_t>(audio::ChannelGetPosition(s->stream, audio::PosMode::Byte) / 4);
    s->offset = static_cast<int64_t>(g_renderedFrames) - heard;
    // Events held while unsynced are placed only now, with the offset just computed; later events
    // go straight to the output list.
    if (!s->synced) {
      for (const audio::TapEvent& e : s->pending) s->Put(e);
      s->pending.clear();
      s->synced = true;
    }
  }
  void Restarting() {
    // Called before a start press, so events of the restart wait in pending for the next Sync
    // instead of using the offset from before the stop.
    if (StreamEvents* s = Current()) s->synced = false;
  }
};

void Collect(const audio::TapEvent& e, void* user) {
  auto* s = static_cast<StreamEvents*>(user);
  // After Close, events from the fade-out rendered while the session is torn down are dropped.
  if (*s->closed) return;
  if (s->synced) {
    s->Put(e);
  } else {
    s->pending.push_back(e);
  }
}

// Registered as the engine's stream-created hook, so every stream created during the render gets
// its own entry and tap.
void AttachCollector(uint32_t stream, void* user) {
  auto* c = static_cast<EventCollector*>(user);
  // Entries are held by unique_ptr so each StreamEvents keeps its address as the vector grows; the
  // tap keeps a raw pointer to it.
  c->streams.push_back(std::make_unique<StreamEvents>());
  StreamEvents* s = c->streams.back().get();
  s->out = c->events;
  s->closed = &c->closed;
  s->stream = stream;
  audio::StreamSetEventTap(stream, &Collect, s);
}

// Links the style files a performance plays into one folder, so that a
// file outside the catalogue is found under a name of the cell it plays
// from, whatever its own name says.
class StyleFolder {
 public:
  // remove_all deletes the links, not the files they point to.
  ~StyleFolder() {
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }
  bool Make(const std::string& catalogueStyles, std::string* error) {
    // The process id keeps renders running at the same time from sharing one folder.
    dir_ = (fs::temp_directory_path() / ("ritmello-performance-" + std::to_string(getpid()))).string();
    std::error_code ec;
    fs::create_directories(dir_, ec);
    if (ec) return *error = "cannot make " + dir_, false;
    // Each entry of the catalogue's style folder is linked under its own name.
    for (const auto& entry : fs::directory_iterator(catalogueStyles, ec)) {
      fs::create_symlink(fs::absolute(entry.path()), fs::path(dir_) / entry.path().filename(), ec);
    }
    return true;
  }
  bool AddOwnFile(const std::string& path, const std::string& name, std::string* error) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return *error = "no style file \"" + path + "\"", false;
    // The player finds the file by the link's name, so the file's own name does not matter.
    fs::create_symlink(fs::absolute(path), fs::path(dir_) / (name + ".wsty"), ec);
    if (ec) return *error = "cannot link \"" + path + "\"", false;
    return true;
  }
  std::string Dir() const { return dir_ + "/"; }

 private:
  std::string dir_;
};

void PlaceOwnFile(const PerformanceOptions& o, const std::string& name) {
  // Overwrites catalogue cell 15:63 so that ApplyStyle(15, 63) plays the linked file; the tempo
  // defaults to 120 when --tempo is not given.
  library::StyleEntry& e = library::StyleCatalogue[kOwnFileFamily][kOwnFileIndex];
  library::SetText(e.Name, std::string_view(fs::path(o.styleFile).filename().string()));
  library::SetText(e.FileName, std::string_view(name + ".mid"));
  library::SetText(e.TimeSig, std::string_view(o.timeSig));
  e.Family = kOwnFileFamily;
  e.Index = kOwnFileIndex;
  e.Tempo = o.tempo > 0 ? static_cast<int32_t>(o.tempo) : 120;
  e.TicksPerBeat = o.ticksPerBeat;
}

struct OfflineSession {
  // open records whether OfflineInit succeeded, so the destructor frees the output only then.
  OfflineSession() { open = audio::OfflineInit(kRate); }
  ~OfflineSession() {
    // The hook and clock are removed first, so freeing the stream calls nothing that points into
    // this render; then the stream, the output and the font go.
    engine::SetStreamCreatedHook(nullptr, nullptr);
    engine::SetMillisClock(nullptr);
    const uint32_t stream = engine::PlayerState.StreamHandle.load();
    if (stream != 0) audio::StreamFree(stream);
    engine::PlayerState.StreamHandle.store(0);
    if (open) audio::OutputFree();
    if (font) audio::FontFree(font);
  }
  bool open = false;
  audio::Handle font = 0;
};

// The beat timeline advances with the player's tempo, also while stopped.
double BeatsIn(uint32_t frames) {
  // frames * bpm / 60 / rate: 64 frames at 120 bpm and 44100 Hz advance about 0.0029 beats.
  return frames * static_cast<double>(engine::PlayerState.Bpm.load()) / 60.0 / kRate;
}

}  // namespace

bool IsPerformanceCommand(int argc, char** argv) {
  // Any of the three words anywhere on the line selects this mode, even where it stands as another
  // option's value.
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--style") || !std::strcmp(argv[i], "--style-file") ||
        !std::strcmp(argv[i], "--script")) {
      return true;
    }
  }
  return false;
}

bool ParsePerformanceArgs(int argc, char** argv, PerformanceOptions* o, std::string* error) {
  // Every option takes exactly one value; anything else on the line, a bare word included, is
  // refused.
  static const char* const kOptions[] = {"--style", "--style-file", "--tpb",  "--timesig", "--tempo",  "--script",
                                         "--seconds", "--font",     "--gain", "--styles",  "--out",    "--events"};
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (std::find(std::begin(kOptions), std::end(kOptions), arg) == std::end(kOptions)) {
      // Options of the MIDI-file mode get their own message.
      if (arg == "--midi" || arg == "--loop") return *error = arg + " renders a MIDI file, not a style", false;
      return *error = "unknown option \"" + arg + "\"", false;
    }
    if (i + 1 >= argc) return *error = arg + " needs a value", false;
    const std::string value = argv[++i];
    double number = 0;
    if (arg == "--style") {
      if (!ParseStyleCell(value, o)) return *error = "--style wants FAMILY:INDEX, 0..15:0..63, not \"" + value + "\"", false;
    } else if (arg == "--style-file") {
      o->styleFile = value;
    } else if (arg == "--tpb") {
      if (!ParseNumber(value.c_str(), 1, 65535, &number)) return *error = "--tpb wants 1..65535", false;
      o->ticksPerBeat = static_cast<int>(number);
    } else if (arg == "--timesig") {
      if (value.find('/') == std::string::npos) return *error = "--timesig wants N/D", false;
      o->timeSig = value;
    } else if (arg == "--tempo") {
      if (!ParseNumber(value.c_str(), 1, 999, &number)) return *error = "--tempo wants 1..999", false;
      o->tempo = static_cast<uint32_t>(number);
    } else if (arg == "--script") {
      o->script = value;
      std::vector<ScriptPress> presses;
      // Parsed here only to refuse a bad script early; RenderPerformance parses it again.
      if (!ParseScript(value, &presses, error)) return *error = "--script: " + *error, false;
    } else if (arg == "--seconds") {
      if (!ParseNumber(value.c_str(), 0.001, kLongestSeconds, &o->seconds)) {
        return *error = "--seconds wants a number above 0 (at most an hour)", false;
      }
    } else if (arg == "--font") {
      o->font = value;
    } else if (arg == "--gain") {
      if (!ParseNumber(value.c_str(), 50, 200, &number)) return *error = "--gain wants 50..200 (percent)", false;
      o->gain = static_cast<int>(number);
    } else if (arg == "--styles") {
      o->styles = value;
    } else if (arg == "--out") {
      o->out = value;
    } else {
      o->events = value;
    }
  }
  // Equal sides mean neither was given (both true) or both were (both false); either case is
  // refused.
  if ((o->family < 0) == o->styleFile.empty()) {
    return *error = "give one of --style FAMILY:INDEX and --style-file PATH", false;
  }
  if (o->out.empty()) return *error = "--out is needed", false;
  // With neither, no press would start the style and the render would run to the one-hour limit.
  if (o->script.empty() && o->seconds <= 0) return *error = "nothing is pressed: give --script, --seconds or both", false;
  if (!o->events.empty() && o->events == o->out) return *error = "--out and --events name the same file", false;
  return true;
}

bool RenderPerformance(const PerformanceOptions& o, Performance* result, std::string* error) {
  std::vector<ScriptPress> presses;
  // Parsed again because the options carry only the script's text.
  if (!ParseScript(o.script, &presses, error)) return false;
  for (const std::string* input : {&o.styleFile, &o.font}) {
    if (input->empty()) continue;
    if (std::string problem = InputPathProblem(*input); !problem.empty()) {
      return *error = std::move(problem), false;
    }
  }

  library::LoadCatalogue();
  library::FillKitNames();
  StyleFolder folder;
  // Styles come from --styles or styles/ in the program's data folder, linked into a temporary
  // folder that is removed when folder goes out of scope.
  if (!folder.Make(o.styles.empty() ? library::ProgramDataFolder() + "styles" : o.styles, error)) return false;
  const std::string ownName = "performance-own-file";
  if (!o.styleFile.empty()) {
    if (!folder.AddOwnFile(o.styleFile, ownName, error)) return false;
    PlaceOwnFile(o, ownName);
  }
  engine::SetStyleFolder(folder.Dir());

  EventCollector collector;  // declared first: it outlives the session
  // Its destructor frees the stream, whose fade-out still sends events through taps that point
  // into collector.
  OfflineSession session;
  if (!session.open) return *error = "cannot open the offline output", false;
  const std::string font = o.font.empty() ? library::ProgramDataFolder() + "sbankdrum.dat" : o.font;
  session.font = audio::FontInit(font);
  if (!session.font) return *error = font + ": not a SoundFont (" + audio::ErrorName(audio::LastError()) + ")", false;
  // 150 percent gives a font volume of 1.5.
  audio::FontSetVolume(session.font, static_cast<float>(std::clamp(o.gain, 50, 200)) / 100.0f);
  const audio::FontEntry entry{session.font, -1, 0};
  audio::StreamSetFonts(0, &entry, 1);

  collector.events = &result->events;
  // Taps are attached only when an event log is asked for; otherwise result->events stays empty.
  if (!o.events.empty()) engine::SetStreamCreatedHook(&AttachCollector, &collector);
  // Reset before the clock is installed, so tap tempo and the collector count from frame 0.
  g_renderedFrames = 0;
  engine::SetMillisClock(&RenderedMillis);

  const int family = o.styleFile.empty() ? o.family : kOwnFileFamily;
  const int index = o.styleFile.empty() ? o.index : kOwnFileIndex;
  // ApplyStyle returns nothing; a stream handle still 0 afterwards is the only sign that loading
  // failed.
  engine::ApplyStyle(family, index);
  if (engine::PlayerState.StreamHandle.load() == 0) {
    return *error = "the style " + std::to_string(family) + ":" + std::to_string(index) +
                    " did not load (file missing or refused; see the log)",
           false;
  }
  if (o.tempo > 0) engine::SetTempo(o.tempo);

  // --seconds 2.5 at 44100 Hz gives 110250 frames.
  const uint64_t limit = static_cast<uint64_t>((o.seconds > 0 ? o.seconds : kLongestSeconds) * kRate);
  std::vector<float> block(2 * kBlock);
  double beat = 0;
  size_t next = 0;
  bool played = false;
  uint64_t nextTick = ControlTickFrames();
  // Without --seconds, one second (kRate frames) is rendered after the style has stopped.
  uint64_t tail = o.seconds > 0 ? 0 : kRate;  // decay after the stop
  while (g_renderedFrames < limit) {
    // All presses due at or before the current beat are applied before the block, in script order;
    // the 1e-9 margin absorbs rounding in the summed beat fractions, so a press at beat 4 is not a
    // block late.
    while (next < presses.size() && presses[next].beat <= beat + 1e-9) {
      if (presses[next].kind == PressKind::Start) collector.Restarting();
      ApplyPress(presses[next++]);
    }
    const bool playing = engine::StreamActivity() == 1;
    played |= playing;
    // Only without --seconds: once the stream has played, is no longer active and no press
    // remains, tail counts down 64 per block. From 44100 that is 690 blocks, the last taking the
    // remaining 4, and the loop breaks before the next one.
    if (o.seconds <= 0 && played && !playing && next == presses.size()) {
      if (tail == 0) break;
      tail -= std::min<uint64_t>(tail, kBlock);
    }
    // Synced before rendering, so the offset matches the stream position at the block's first
    // output frame.
    collector.Sync();
    audio::RenderOffline(block.data(), kBlock);
    result->audio.insert(result->audio.end(), block.begin(), block.end());
    g_renderedFrames += kBlock;
    beat += BeatsIn(kBlock);
    // nextTick advances by the interval, not from the current frame, so on average a tick falls
    // every 4410 frames despite 64-frame blocks.
    if (g_renderedFrames >= nextTick) {
      engine::ControlTick();
      engine::DrainGuiUpdates();
      nextTick += ControlTickFrames();
    }
  }
  collector.Close();
  // Blocks overshoot a length asked for by less than a block.
  if (o.seconds > 0) result->audio.resize(std::min<size_t>(result->audio.size(), 2 * size_t{limit}));
  return true;
}

int RunPerformance(int argc, char** argv) {
  constexpr const char* kTool = "ritmello-render";
  PerformanceOptions options;
  std::string error;
  // Command-line errors exit with kExitUsage.
  if (!ParsePerformanceArgs(argc, argv, &options, &error)) return cli::UsageError(kTool, error);
  // The files named are looked at before anything is rendered.
  std::string reason;
  const std::string font = options.font.empty() ? library::ProgramDataFolder() + "sbankdrum.dat" : options.font;
  // Checked here so a missing or unreadable input fails before any output file is made or anything
  // renders.
  if (!cli::Readable(font, &reason)) return cli::FileFailure(kTool, font, reason);
  if (!options.styleFile.empty() && !cli::Readable(options.styleFile, &reason))
    return cli::FileFailure(kTool, options.styleFile, reason);
  const std::string styles = options.styles.empty() ? library::ProgramDataFolder() + "styles" : options.styles;
  std::error_code ec;
  // The styles folder is checked only when no style file is given; the reason is the system's text
  // for "not a directory" when something else is there, otherwise for a missing path.
  if (options.styleFile.empty() && !fs::is_directory(styles, ec))
    return cli::FileFailure(kTool, styles, fs::exists(styles, ec) ? std::strerror(ENOTDIR) : std::strerror(ENOENT));
  cli::OutputFile out, eventsOut;
  // Both outputs are opened before rendering so an unusable path fails early; until Commit they
  // exist only under temporary names.
  if (!out.Open(options.out, &reason)) return cli::FileFailure(kTool, options.out, reason);
  if (!options.events.empty() && !eventsOut.Open(options.events, &reason))
    return cli::FileFailure(kTool, options.events, reason);

  Performance result;
  if (!RenderPerformance(options, &result, &error)) {
    std::fprintf(stderr, "%s: %s\n", kTool, error.c_str());
    return cli::kExitFailure;
  }
  reason.clear();
  // The event log is committed before the WAV; when a write fails without a reason from Commit,
  // errno's text is reported.
  if (!options.events.empty() && (!WriteEventLog(eventsOut.File(), result.events) || !eventsOut.Commit(&reason)))
    return cli::FileFailure(kTool, options.events, reason.empty() ? std::strerror(errno) : reason);
  if (!WriteWav(out.File(), result.audio, kRate) || !out.Commit(&reason)) {
    // The event log is already committed, so it is removed, leaving neither file when the WAV
    // fails.
    if (!options.events.empty()) ::unlink(options.events.c_str());
    return cli::FileFailure(kTool, options.out, reason.empty() ? std::strerror(errno) : reason);
  }
  return cli::kExitOk;
}

const char* PerformanceUsage() { return kUsage; }

}  // namespace ritmello::tools
