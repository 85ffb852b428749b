// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Ritmello's audio layer: output devices, SoundFonts (FluidSynth), MIDI file
// streams read by our own reader, a tick-exact sequencer with mix-time and
// play-time syncs, and offline rendering. No Qt.
//
// Threads. "GUI thread" below means any control thread (GUI or notification
// thread, or a test's main thread); such calls may take an internal lock and
// may wait briefly for the mixing thread to finish its current block.
// "Mixing thread" calls are safe inside mix-time callbacks: they never lock,
// allocate or wait. Handles are plain numbers, 0 meaning none or failure; a
// stale handle is refused with ErrorCode::Handle.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ritmello::audio {

using Handle = uint32_t;

enum class ErrorCode : int32_t {
  Ok = 0,
  Init = 1,       // output not open, or already open
  Handle = 2,     // unknown or freed handle
  FileOpen = 3,   // file missing or unreadable
  Format = 4,     // not a Standard MIDI File / SoundFont, or damaged
  Memory = 5,     // out of memory or a fixed table is full
  Device = 6,     // the output device failed to open or start
  Param = 7,      // an argument out of range
  NotAvail = 8,   // the requested item does not exist
  Busy = 9,       // a fixed-size queue is full; try again
  Font = 10,      // the synthesizer refused the SoundFont
  Unknown = 255,
};

// Error code of the calling thread's last call (0 = ok). Any thread.
int32_t LastError();
// A short English name of an error code ("ok", "bad handle", ...). Any thread.
const char* ErrorName(int32_t code);

// ---------------------------------------------------------------- Output

inline constexpr uint32_t kDefaultSampleRate = 44100;
inline constexpr int32_t kDeviceNoSound = 0;  // same clock, no hardware
inline constexpr int32_t kDeviceDefault = 1;  // the system's default output

struct DeviceInfo {
  std::string name;
  bool isDefault = false;  // the system default (device 1)
};

enum class Config : uint32_t {
  BufferMs,        // output latency of the device opened afterwards, where it has a
                   // buffer of its own (ALSA); a JACK server's period rules there. 10..5000
  UpdatePeriodMs,  // kept for callers; each device read renders its own frames. 5..100
};

// Device 0 "No sound", 1 the system default, 2.. the outputs PortAudio
// finds. False past the last device. GUI thread.
bool GetDeviceInfo(uint32_t index, DeviceInfo* info);
// Opens the output; a device index out of range is taken as device 1. It
// plays at `sampleRate` where the device takes it, else at the device's own
// rate (a JACK server's; 48 kHz on most ALSA cards): OutputSampleRate says
// which. False (ErrorCode::Device) when the device does not open: the output
// stays closed. GUI thread.
bool OutputInit(int32_t device, uint32_t sampleRate);
// Out-of-range values are clamped. GUI thread.
bool SetConfig(Config what, uint32_t value);
uint32_t GetConfig(Config what);
// Kept for callers: there is nothing to refill, each device read renders
// its own frames just before it plays them. GUI thread.
bool Update(uint32_t periodMs);
// Starts / pauses the device output (streams keep their state). GUI thread.
bool OutputStart();
bool OutputStop();
// Stops the output, frees every stream and closes the device. Fonts stay.
// GUI thread (never from a callback).
bool OutputFree();
// True while an output (or the offline renderer) is open. Any thread.
bool OutputIsOpen();
// Device index the output opened on, -1 when closed. Any thread.
int32_t OutputDevice();

// ---- The monitor output: a second stereo output for in-ear monitors, the
// JACK ports "<our client>:monitor_1/2" or channels 3/4 of an ALSA card that
// has them. Each output carries the parts chosen for it; a part is
//   kPartDrums:   the drums of every stream, reverb included;
//   kPartClick:   on the main output the click channel (the click as the
//                 player switches it), on the monitor the monitor click
//                 channel (the player's click on every beat);
//   kPartCountIn: the whole sound of a kCountIn stream.
inline constexpr uint32_t kPartDrums = 1u << 0;
inline constexpr uint32_t kPartClick = 1u << 1;
inline constexpr uint32_t kPartCountIn = 1u << 2;
inline constexpr uint32_t kMainPartsDefault = kPartDrums | kPartClick | kPartCountIn;
inline constexpr uint32_t kMonitorPartsDefault = kPartClick | kPartCountIn;
// Two drum channels of their own, playing the kit of channel 9 (its program,
// volume and pan follow channel 9's) and never sent to reverb or chorus:
// each is rendered apart from the drums. Notes on any other channel are
// drums.
inline constexpr uint32_t kKitChannel = 9;
inline constexpr uint32_t kClickChannel = 14;
inline constexpr uint32_t kMonitorClickChannel = 15;
// The parts each output carries, heard from the next device read on; kept
// while outputs close and open. Any thread.
void OutputSetParts(uint32_t mainParts, uint32_t monitorParts);
uint32_t OutputMainParts();
uint32_t OutputMonitorParts();
// Where the open output's monitor goes, as a musician reads it:
// "JACK: Ritmello:monitor_1/2", "channels 3/4"; empty when the output has
// no monitor (two channels, "No sound", offline, closed). GUI thread.
std::string OutputMonitorPlace();

// Offline rendering: opens an output with no device and no threads. Streams
// are played by RenderOffline on the calling thread, which then is the
// mixing thread; mix-time syncs run exactly as in real time, and play-time
// syncs run on the calling thread right after the block that rendered their
// frame ("rendered counts as heard"). GUI thread.
bool OfflineInit(uint32_t sampleRate);
// Renders `frames` frames of interleaved stereo float of every playing
// stream, mixed. GUI thread, offline output only.
bool RenderOffline(float* out, uint32_t frames);
// The same, with the monitor output too (interleaved stereo; nullptr: not
// rendered).
bool RenderOfflineOutputs(float* main, float* monitor, uint32_t frames);

// Frames consumed by the output since it opened (our own clock). Any thread.
uint64_t OutputFramesPlayed();
// Underruns since the output opened: device reads that came too late to be
// heard in time (a JACK xrun, an ALSA underflow, "No sound" read later
// than its buffer lasts). Any thread.
uint64_t OutputUnderruns();
// Frames the open device asks for at a time (a JACK server's period); 0
// when closed or offline. GUI thread.
uint32_t OutputPeriodFrames();
// Why the output does not play, in one line: the device's reason when it
// failed to open, or that the open device stopped answering; "" while it
// plays or when it was never opened. GUI thread.
std::string OutputProblem();

// Underrun reads of one stream (reads in which it had fewer frames ready
// than the device asked for) since it was created; 0 for a bad handle. Any
// thread.
uint64_t StreamUnderruns(Handle stream);

// For tests and measurements: called on the device thread (offline: the
// rendering thread) with every block of mixed output and the output frame
// its first frame has on OutputFramesPlayed's clock. Must not block.
// nullptr removes it. GUI thread.
using OutputProbe = void (*)(const float* interleaved, uint32_t frames, uint64_t firstFrame, void* user);
void SetOutputProbe(OutputProbe probe, void* user);

// For benchmarks: called on the device thread after every read with the
// time its rendering and mixing took. nullptr removes it. GUI thread.
using MixCycleProbe = void (*)(uint64_t nanoseconds, void* user);
void SetMixCycleProbe(MixCycleProbe probe, void* user);

// ---------------------------------------------------------------- SoundFonts

struct FontEntry {
  Handle font = 0;
  int32_t preset = -1;  // -1: every preset of the font
  int32_t bank = 0;
};

// Opens a SoundFont file; 0 on failure (ErrorCode::FileOpen or ::Format).
// GUI thread.
Handle FontInit(const std::string& path);
// preset -1, bank -1: load every sample now. GUI thread.
bool FontLoad(Handle font, int32_t preset, int32_t bank);
bool FontFree(Handle font);
// 0.5 .. 2.0 (clamped): level of every stream that plays with the font;
// heard from the next block on. GUI thread.
bool FontSetVolume(Handle font, float volume);
float FontGetVolume(Handle font);
// Stream 0 sets the default fonts of streams created afterwards; a real
// stream must be stopped. Only the first entry is used. GUI thread.
bool StreamSetFonts(Handle stream, const FontEntry* fonts, uint32_t count);

// ---------------------------------------------------------------- Streams

inline constexpr uint32_t kLoop = 1u << 0;         // loop at the end tick
inline constexpr uint32_t kNoSysReset = 1u << 1;   // ignore system resets (we read none)
inline constexpr uint32_t kDecayEnd = 1u << 2;     // let the sound decay at the end
inline constexpr uint32_t kDecaySeek = 1u << 3;    // release notes instead of cutting them on a jump or loop
inline constexpr uint32_t kNoFx = 1u << 4;         // no reverb or chorus processing
inline constexpr uint32_t kClockOut = 1u << 5;     // the stream drives the MIDI clock out
inline constexpr uint32_t kCountIn = 1u << 6;      // its whole sound is the count-in part (see kPartCountIn)
inline constexpr uint32_t kDrumsOut = 1u << 12;    // the stream's drum channel plays on the drums out too

// A MIDI stream from a Standard MIDI File (format 0 or 1). 0 on failure,
// with ErrorCode::FileOpen, ::Format, ::Init (no output) or ::Memory.
// GUI or notification thread.
Handle StreamCreateFile(const std::string& path, uint32_t flags);
Handle StreamCreateMemory(const uint8_t* data, size_t size, uint32_t flags);
// Stops and frees the stream and its syncs. GUI or notification thread.
bool StreamFree(Handle stream);
// Time-signature marks of the file in tick order: "n/d" then a blank and
// the rest ("4/4 24 8"). False past the last one. GUI thread.
bool StreamGetTimeSigMark(Handle stream, uint32_t index, std::string* text);
// Ticks per quarter note of the file. Any thread.
uint32_t StreamGetResolution(Handle stream);
// The program of the file's first program change on channel, -1 when the
// channel has none. GUI or notification thread.
int32_t StreamGetFirstProgram(Handle stream, uint32_t channel);

enum class EventType : uint32_t {
  None = 0,
  Note = 1,        // key + 256 * velocity; velocity 0 releases
  Program = 2,     // 0..127
  Control = 3,     // controller + 256 * value (controllers without a type below)
  Reverb = 4,      // reverb send 0..127 (controller 91)
  Chorus = 5,      // chorus send 0..127 (controller 93)
  Volume = 6,      // channel volume 0..127 (controller 7)
  Pan = 7,         // 0..127 (controller 10)
  PitchBend = 8,   // 0..16383, 8192 centre
  ChanPressure = 9,
  KeyPressure = 10,  // key + 256 * pressure
  Tempo = 11,      // microseconds per quarter note (channel ignored)
  // 0..100, a level on top of the channel's own volume: the synthesizer's
  // channel volume controller is set to own volume * level / 100, so a fade
  // follows the General MIDI volume curve (50 is about -12 dB, 0 silent).
  MixLevel = 12,
  NotesOff = 13,   // release every note of the channel (param ignored)
  SoundOff = 14,   // silence the channel at once (param ignored)
};

// Sends an event. From a mix-time callback it takes effect at the sync's
// frame; from another thread at the start of the next rendered block (a
// tempo change from the next tick on). Mixing thread or GUI thread.
bool StreamEvent(Handle stream, uint32_t channel, EventType type, uint32_t param);

// What the synthesizer receives, with the exact timeline frame it belongs
// to (the sound starts on the 64-frame block nearest to it).
struct TapEvent {
  uint64_t frame;     // frames since the stream first started playing
  uint8_t channel;
  EventType type;     // Note, Program, Control, Tempo, ...
  uint32_t data1;     // key / program / controller / microseconds per quarter
  uint32_t data2;     // velocity / controller value
};
using EventTapProc = void (*)(const TapEvent& event, void* user);
// Records every event the stream's synthesizer receives; proc runs on the
// mixing thread (must not block). nullptr removes it. Stream stopped.
bool StreamSetEventTap(Handle stream, EventTapProc proc, void* user);

// ---------------------------------------------------------------- Channels

enum class Activity : int32_t { Stopped = 0, Playing = 1, Stalled = 2 };
// Frame: frames of the stream's timeline (only for reading a position).
// SyncFrame: inside a mix-time or play-time callback the sync's own timeline
// frame, elsewhere as Frame (only for reading).
enum class PosMode : uint32_t { Byte = 0, Tick = 1, Frame = 2, SyncFrame = 3 };

// 0 stopped (or ended), 1 playing (including the decay and the buffered
// tail after the end), 2 stalled. Any thread.
int32_t ChannelIsActive(Handle stream);
// restart true: from tick 0; false: continue, an ended stream from its start.
// The playback buffer is filled at once. GUI or notification thread.
bool ChannelPlay(Handle stream, bool restart);
// Stops: the sound already buffered fades out over 5 ms and is dropped; the
// position stays where the mix had got to. Also stops the stream chained
// after it and the tails of streams it was chained after (see ChannelChain).
// The stream counts as stopped at once. GUI or notification thread.
bool ChannelStop(Handle stream);
// Byte positions count 4-byte stereo 16-bit frames as BASS-era callers
// expect; only 0 is meaningful for a MIDI stream and means tick 0.
// In a mix-time callback the jump happens at the sync's frame, after the
// other syncs of that tick; the syncs of the new tick then run at that same
// frame. Mixing thread or GUI thread.
bool ChannelSetPosition(Handle stream, uint64_t pos, PosMode mode);
// Inside a mix-time callback: the sync's own tick or timeline frame.
// Elsewhere: Tick the
// next tick the mix will reach, Frame the timeline frames heard so far, Byte
// that * 4. Any thread.
uint64_t ChannelGetPosition(Handle stream, PosMode mode);
// Sets the bits of `mask` to those of `flags` (only kLoop may change while
// playing) and returns the new flags; 0xFFFFFFFF on a bad handle.
// Mixing thread or GUI thread.
uint32_t ChannelFlags(Handle stream, uint32_t flags, uint32_t mask);
// 0.01 .. 1.0 (clamped); heard at once. Any thread.
bool ChannelSetVolume(Handle stream, float volume);
float ChannelGetVolume(Handle stream);

// ---- Chained streams: one starts exactly where another ends.

// Makes `next` (a stopped stream) start at the exact frame where `stream`
// reaches its end tick without looping; the mixing thread decides that
// frame, and `next` plays from its own position (tick 0 for a new stream).
// `stream` then lets its notes ring (at most 3 s) and, with `freeWhenDone`,
// the layer frees it off the mixing thread once it is silent. When `stream`
// has already reached its end, `next` starts at once; when `stream` is
// stopped, `next` simply starts. One stream follows another at most; a new
// call replaces a chain not started yet. GUI or notification thread.
bool ChannelChain(Handle stream, Handle next, bool freeWhenDone);
// Removes the chain of `stream` if its next stream has not started: returns
// that stream (stopped again), or 0 when there was none or it has already
// started. GUI or notification thread.
Handle ChannelUnchain(Handle stream);
// True once the stream's end tick (reached without looping) has been heard;
// its tail may still ring (ChannelIsActive then still says 1). Any thread.
bool ChannelEndHeard(Handle stream);
// The output frame (OutputFramesPlayed's clock) at which timeline frame
// `frame` of the stream is, was or will be heard; false before the output
// has placed the stream. Any thread.
bool ChannelOutputFrame(Handle stream, uint64_t frame, uint64_t* outputFrame);
// The timeline frame where the stream reached its end tick without looping;
// false before. Any thread.
bool ChannelEndFrame(Handle stream, uint64_t* frame);
// Streams alive (created and not freed). Any thread.
uint32_t StreamCount();

// ---------------------------------------------------------------- Syncs

inline constexpr uint32_t kSyncTick = 1;           // param: tick
inline constexpr uint32_t kSyncEvent = 2;          // param: EventType, 0 = every event
inline constexpr uint32_t kSyncEnd = 3;            // the stream reached its end (param ignored)
inline constexpr uint32_t kSyncMixTime = 0x40000000;  // run on the mixing thread

// data: for tick syncs the tick. For event syncs the low 16 bits hold the
// event parameter, bits 16-23 the channel and bits 24-31 the EventType; a
// Tempo-only sync gets the whole microseconds per quarter instead.
using SyncProc = void (*)(Handle sync, Handle stream, uint32_t data, void* user);

inline uint32_t SyncEventParam(uint32_t data) { return data & 0xFFFFu; }
inline uint32_t SyncEventChannel(uint32_t data) { return (data >> 16) & 0xFFu; }
inline EventType SyncEventType(uint32_t data) { return static_cast<EventType>(data >> 24); }

// Syncs at one tick run in the order they were set; mix-time ones before the
// events of that tick are dispatched (event syncs right after their event),
// play-time ones when the output clock reaches that frame, always after the
// mix-time ones. Tick-0 syncs run at every start from the beginning and
// every loop; a sync at the file's end tick runs before the loop or the end.
// At most 256 syncs per stream. GUI thread (stream stopped or playing).
Handle ChannelSetSync(Handle stream, uint32_t type, uint64_t param, SyncProc proc, void* user);
// When it returns, a removed mix-time sync has finished and a play-time one
// is not running and never runs again (except when called from inside that
// callback). GUI or notification thread.
bool ChannelRemoveSync(Handle stream, Handle sync);

// ---------------------------------------------------------------- MIDI clock out

// What a stream created with kClockOut produces as the mixer renders it: Song
// Position Pointer and Start where a start is first heard, 24 clocks per
// quarter note on the stream's exact timeline (tempo changes of the file and
// of the player followed from the tick they apply), Stop where a STOP is
// heard or where the end tick is reached without a stream chained after it.
// A stream chained after a clock stream goes on with the clock (no Start).
enum class ClockKind : uint8_t { Start, Clock, Stop };

struct ClockMessage {
  ClockKind kind;
  uint16_t songPosition;  // Start: the Song Position Pointer to send before it
  uint64_t frame;         // output frame on OutputFramesPlayed's clock
  Handle stream;
};

// The mixer queues clock points only while a consumer has switched them on
// (a clock sender with ports). Any thread.
void ClockEnable(bool on);

// The next message, in order, once its output frame is known (a stream's
// first frames must have been placed by the output; Stop is known at once).
// Clocks of a run at or after its Stop are dropped. One consumer thread.
bool ClockPeek(ClockMessage* message);
void ClockPop();
// Drops everything waiting (consumer thread, or with the output closed).
void ClockClear();
// Clock points lost to a full queue since the output opened. Any thread.
uint64_t ClockDropped();

// The open output's own MIDI clock port, where it has one (a JACK output:
// "<our client>:clock_out"): while it is connected to at least one MIDI
// input, the device writes every clock message inside the cycle that plays
// its frame, at its exact offset, on its own and apart from ClockPeek's
// consumer. `ports` are JACK MIDI inputs, "client:port"; the answer is the
// listed ports now connected, empty without such a port, and nullopt when
// the layer is busy (ask again later). Any control thread; never waits for
// the layer's lock.
std::optional<std::vector<std::string>> OutputClockConnect(const std::vector<std::string>& ports);
// Whether the open output has a clock port of its own, as the last
// OutputClockConnect found it (false after the output opens). Any thread.
bool OutputHasClockPort();
// Clock messages the device wrote into its own port since the output opened.
// Any thread.
uint64_t OutputClockWritten();

// ---------------------------------------------------------------- Drums out

// What the drum channel (channel 10, index 9) of a kDrumsOut stream plays,
// as MIDI for a drum module, a sampler or a studio program: its note-ons,
// program changes and channel volume (controller 7: the player's level and
// fades), each at the output frame where the mixer renders it (the
// note's exact frame on the stream's timeline, placed on the output clock),
// on the drums out channel. Every note-on gets its note-off kDrumGateMs
// later, or just before the same key is struck again if that comes first:
// the synthesizer is sent note-ons without note-offs (the click, a section
// switched off under a held note), and a sampler or a sequencer's recording
// must not be left with a note held for ever. A STOP drops what was rendered
// ahead and never heard; the note-offs of notes heard still go out.
inline constexpr uint32_t kDrumGateMs = 100;

struct DrumMessage {
  uint64_t frame;  // output frame on OutputFramesPlayed's clock
  uint8_t size;
  uint8_t bytes[3];
};

// The channel the drums go out on, 0..15 (channel 10 is 9). Applies to the
// note-ons from the next one taken; a note-off goes on its note-on's
// channel. Any thread.
void DrumsOutSetChannel(uint32_t channel);
uint32_t DrumsOutChannel();
// Streams created with kDrumsOut render silent: the drums sound only on the
// drums out. Heard from the next block on. Any thread.
void DrumsOutMute(bool on);
bool DrumsOutMuted();

// The drums out through a consumer thread of its own (an ALSA sequencer
// port): the mixer queues the drum messages only while it is switched on;
// switched off, what waited is dropped. Any thread.
void DrumsEnable(bool on);
// The messages whose output frame lies before `upTo`, in order of their
// frames, at most `capacity` (kDrumsTakeMax takes whatever can be due at
// once); the note-offs of notes held come out when due. One consumer thread.
inline constexpr uint32_t kDrumsTakeMax = 384;
uint32_t DrumsTake(uint64_t upTo, DrumMessage* out, uint32_t capacity);
// The output frame of the next message known to the consumer; false when
// none is (nothing queued, or a stream the output has not placed yet). One
// consumer thread.
bool DrumsNextFrame(uint64_t* frame);
// Waits up to timeoutMs until the mixer queues a message; true at once when
// one waits already. One consumer thread.
bool DrumsWait(int timeoutMs);
// Note-offs of every note still held, stamped now, and nothing more queued
// (the consumer is closing its port). One consumer thread.
uint32_t DrumsRelease(DrumMessage* out, uint32_t capacity);
// Drum messages lost to a full queue since the output opened. Any thread.
uint64_t DrumsDropped();

// The open output's own drums port, where it has one (a JACK output:
// "<our client>:drums_out"): while switched on, the device writes every drum
// message inside the cycle that plays its frame, at its exact offset. The
// port is there whether or not we connect it (a patchbay or the studio
// program may). Any thread; switched off, the notes held get their
// note-offs in the next cycle.
void OutputDrumsEnable(bool on);
// Connects the drums port to these JACK MIDI inputs ("client:port") and
// disconnects it from those it connected earlier and are no longer listed:
// the listed ports now connected, empty without such a port, nullopt when
// the layer is busy (ask again later). Any control thread; never waits.
std::optional<std::vector<std::string>> OutputDrumsConnect(const std::vector<std::string>& ports);
// Whether the open output has a drums port of its own. Any thread.
bool OutputHasDrumsPort();
// Drum messages the device wrote into its own port since the output opened.
// Any thread.
uint64_t OutputDrumsWritten();

// The output clock now, in frames: OutputFramesPlayed extrapolated from the
// time stamp of the last device read (never past the end of that read).
// Equal to OutputFramesPlayed offline. Any thread.
double OutputClockNow();
// The sample rate of the open output. Any thread.
uint32_t OutputSampleRate();

}  // namespace ritmello::audio
