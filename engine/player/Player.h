// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The style player: loading a style, starting and stopping it, the
// performance controls and the 100 ms control tick. Everything here is
// called on the GUI thread unless its brief says otherwise; the callbacks
// that the audio layer runs are in PlayerCallbacks.h.

#include <cstdint>
#include <string>

#include "engine/player/PlayerState.h"

namespace ritmello::engine {

// ---- Style loading -------------------------------------------------------

// Makes catalogue style (bank, index) current. While the stream plays the
// change waits for the end of the pattern; otherwise the style loads at once.
// Reads the selection state (SelectedBank, SelectedUserSlot) for the
// user-bank slot's tempo, part switches, name and extra file. GUI thread.
void ApplyStyle(int32_t bank, int32_t index);

// What a song of a set list adds to its style: it comes with the style, at
// once when stopped and at the new style's first tick while playing.
struct SongValues {
  int32_t tempo = 0;  // 0: the slot's or the style's own (kept under tempoLock)
  bool tempoLock = false;
  int32_t mainSection = 0;  // 0 STANDARD, 1 VARIATION
  int32_t levelDb = 0;      // over the volume setting; the stream's level stays at most full
  int32_t introPlays = 0;   // START plays INTRO this many times (0..2) first
};

// ApplyStyle with a song's values. GUI thread.
void ApplySong(int32_t bank, int32_t index, const SongValues& song);

// The level factor of the current style's song (1 for a style not from a
// song). Any thread.
float SongLevelFactor();

// Folder that holds the style files, with a trailing '/'. Defaults to
// "styles/" beside the executable. GUI thread, before the first load.
void SetStyleFolder(const std::string& folder);
std::string StyleFolder();

// Called with every new style stream, created and not yet playing, so that a
// tool can attach what it needs (an event recorder) before the first frame.
// Runs on the GUI thread, where every load runs. GUI thread,
// before loads; nullptr for none.
using StreamCreatedHook = void (*)(uint32_t stream, void* user);
void SetStreamCreatedHook(StreamCreatedHook hook, void* user);

// 1 playing (also through a momentary underrun), 0 stopped: never played,
// stopped, or its END has been heard while its last notes ring out. Any
// thread.
int32_t StreamActivity();

// The flags every style stream is created with: loop, no system reset, decay
// at the end and on jumps, and no effects in effects mode 0. Any thread.
uint32_t StyleStreamFlags(int32_t effectsMode);

// START while not playing. GUI thread.
void StartStyle();
// START while playing: stop, back to the start, fade ended. GUI thread.
void StopStyle();
// Escape while playing: like StopStyle but a running fade stays armed.
// GUI thread.
void EscapeStop();

// Texts for the displays, read from constant tables so that no text crosses
// threads. Any thread.
// Catalogue name of the loaded style; empty before the first load.
std::string LoadedStyleName();
// Catalogue time signature of the loaded style; "4/4" before the first load.
std::string LoadedStyleTimeSig();
// Name of the kit the style chose; "-" before a style chose one.
std::string CurrentKitName();

// ---- Window updates of a style load ---------------------------------------

// What a style load shows on the main window. Always called on the GUI
// thread: directly when the load ran there, through DrainGuiUpdates() when it
// was adopted on the mixing thread (a style change while playing).
class PlayerWindow {
 public:
  virtual ~PlayerWindow() = default;
  // The style name label: the user-bank slot's name when userBank >= 0
  // (0..3, slot userSlot), else the name of catalogue cell (family, index).
  virtual void ShowStyleName(int32_t family, int32_t index, int32_t userBank,
                             int32_t userSlot) = 0;
  // The extra file of user bank userBank (0..3), slot userSlot, becomes the
  // ExtraFileRequest. Only called for loads through a user-bank slot.
  virtual void RequestExtraFile(int32_t userBank, int32_t userSlot) = 0;
  // Enables or disables the section controls (metronome styles).
  // The player has already cleared the section requests.
  virtual void MetronomeConfig(bool isMetronome) = 0;
};

// The window that receives the updates; nullptr for none. GUI thread.
void SetPlayerWindow(PlayerWindow* window);
// Delivers the updates of style changes adopted on the mixing thread. The main
// window's 75 ms timer calls it. GUI thread.
void DrainGuiUpdates();

// ---- Performance controls -------------------------------------------------
// These only set request fields; the callbacks act at the next beat or
// pattern boundary. All GUI thread.

void PressIntro();
void PressEnd();
// STANDARD / VARIATION toggle.
void PressStdVar();
// FILL TO STD (mainSection 0) or FILL TO VAR (mainSection 1).
void PressFill(int32_t mainSection);
void PressPercs();
// Clears the section requests of a metronome style.
void ApplyMetronomeSections(bool isMetronome);

// ---- Tempo ------------------------------------------------------------------

// Sends 60,000,000 / bpm us per quarter to the stream and sets Bpm; 0 is
// ignored. GUI, mixing or notification thread.
void SetTempo(uint32_t bpm);
// The tempo lock toggle.
void ToggleTempoLock();
// TEMPO + / TEMPO - pressed and released. The window restarts its control
// tick timer after a press so that the first repeat comes 100 ms later.
void TempoUpPress();
void TempoUpRelease();
void TempoDownPress();
void TempoDownRelease();
// One step without repeat (the + and - keys, Page Up / Page Down).
void TempoStepUp();
void TempoStepDown();
// One tap at the monotonic clock's time.
void Tap();
// Right click or long press on TAP: the catalogue tempo of the current style.
void TempoReset();
// ACC and RIT toggles.
void ToggleAccelerando();
void ToggleRitardando();
// FADE toggle: arms a fade-in while stopped, fades out while playing.
void ToggleFade();

// The 100 ms control tick: tempo repeat, fade step (while playing),
// accelerando limit, tap expiry. GUI thread.
void ControlTick();

// Milliseconds of a monotonic clock. Tests install their own. GUI thread,
// before use.
using MillisClock = uint32_t (*)();
void SetMillisClock(MillisClock clock);
uint32_t NowMillis();

}  // namespace ritmello::engine
