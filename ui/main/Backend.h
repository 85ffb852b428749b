#pragma once
// What the main window asks of the player, the output set-up and the library.
// The window holds one Backend and never reaches the engine any other way, so
// the window can be driven in tests by a stand-in and the engine stays free
// of Qt. Every function is called on the GUI thread.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

namespace ritmello::ui {

// Texts and state the window shows but does not own.
struct StyleDisplay {
  std::string timeSig = "4/4";  // "numerator/denominator" of the loaded style
  std::string kitName;          // current drum kit name, empty when unknown
};

// Receives what the player tells the window after a style load; the window
// implements it and the backend forwards to it while draining its updates.
class GuiUpdates {
 public:
  virtual ~GuiUpdates() = default;
  virtual void ShowStyleName(const std::string& name) = 0;
  virtual void MetronomeConfig(bool isMetronome) = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;

  // Start-up, in the order the window calls them.
  // Catalogue, the four user banks (emptied, then loaded) and the options.
  virtual void LoadLibrary(const std::filesystem::path& dataFolder) = 0;
  virtual void InitAudio() = 0;
  virtual void ApplyStyle(int bank, int index) = 0;
  virtual void FillKitNames() = 0;
  virtual void Shutdown() = 0;

  // Options the window reads and the output settings it applies.
  virtual int Volume() const = 0;
  virtual int Gain() const = 0;
  virtual int OutputDevice() const = 0;
  // True when the output device opened; false for device 0 or a failed open.
  virtual bool OutputOpen() const = 0;
  virtual void Set_MidiVol(int volume) = 0;
  virtual void Set_Gain(int gain) = 0;

  // Transport. StreamActivity: 0 stopped, 1 playing, 2 stalled, 3/4 paused.
  virtual int StreamActivity() const = 0;
  virtual void StartStyle() = 0;
  virtual void StopStyle() = 0;
  // Stops at once and rewinds to the start; no ending, no fade change.
  virtual void StopAndRewind() = 0;

  // Tempo and fade.
  virtual void SetTempo(uint32_t bpm) = 0;
  virtual void TempoUpPressed() = 0;
  virtual void TempoDownPressed() = 0;
  virtual void Tap(uint32_t nowMs) = 0;
  virtual void TempoReset() = 0;
  virtual void ToggleTempoLock() = 0;
  virtual void ToggleAccelerando() = 0;
  virtual void ToggleRitardando() = 0;
  virtual void ToggleFade() = 0;

  // The time-driven steps of the 100 ms control tick.
  virtual void TempoRepeatStep() = 0;
  virtual void FadeStep() = 0;
  virtual void AccelerandoLimitStep() = 0;
  virtual void TapExpiryStep(uint32_t nowMs) = 0;

  // Display texts.
  virtual StyleDisplay Display() const = 0;
  virtual std::string TempoName(uint32_t bpm) const = 0;
  // Abbreviations of the switched-off groups, each followed by a blank.
  virtual std::string PartGroupText() const = 0;

  // Hands the updates queued by style loads (on any thread) to the window.
  virtual void DrainGuiUpdates(GuiUpdates& sink) = 0;

  // Milliseconds of a monotonic clock, the one taps are measured with.
  virtual uint32_t NowMs() const = 0;
};

}  // namespace ritmello::ui
