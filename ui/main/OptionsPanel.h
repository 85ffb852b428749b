// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The options panel of the main window: volume and gain, which act while
// their sliders move; buffer length, effects mode, accelerando rate and
// output device, which act on "Apply Options"; and the output's state (why
// it does not play, its underruns). Everything here runs on the GUI thread.

#include <QFrame>
#include <QTimer>
#include <memory>

#include "ui/main/Backend.h"

namespace Ui {
class PanelOptions;
}
namespace ritmello::library {
class ProgramSettings;
}

namespace ritmello::ui {

class DrumsOutLink;
class DrumsOutOptions;

class OptionsPanel : public QFrame {
  Q_OBJECT

 public:
  OptionsPanel(Backend& backend, QWidget* parent);
  ~OptionsPanel() override;

  // The drums as MIDI out: their options join the band outputs once the
  // program hands its sender over (once).
  void SetDrumsOut(DrumsOutLink& link, library::ProgramSettings& settings);

  // Fills the controls from the stored options and shows the panel.
  void OpenOptions();
  // Takes the values over in their order, saves, changes the device when
  // another was chosen, hides the panel.
  void ButtonApplyClick();
  // Hides the panel; only volume and gain, stored while sliding, remain.
  void ButtonCloseOptClick();
  // The device list into ComboAudio, with the stored device selected
  // (nothing when it is not in the list).
  void Read_Audio_Device_Info();

  // Slider handlers, run on every change of the value.
  void TrackVolChange(int value);
  void TrackGainChange(int value);
  void TrackBufferChange(int value);
  void TrackEFXChange(int value);

  // Effects mode names: 0 "No EFX", 1 "Normal EFX", 2 "Ultra EFX".
  static QString EffectsModeName(int mode);

 signals:
  // "MIDI / count-in..." was pressed; the panel does nothing else with it.
  void midiSetupRequested();
  // "Set lists..." was pressed.
  void setListsRequested();

 private:
  void ShowValueLabels();
  void GuardWheels();
  void ShowOutputState();

  Backend& backend_;
  std::unique_ptr<Ui::PanelOptions> ui_;
  QTimer stateTimer_;
  DrumsOutOptions* drumsOut_ = nullptr;
  QObject* wheelGuard_ = nullptr;  // refreshes the output's state while shown
};

}  // namespace ritmello::ui
