// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The MIDI mapping page: every performance control with the message that
// plays it, MIDI learn, clear and the shipped defaults, the MIDI inputs to
// use, the MIDI clock out ports, and the count-in. Lies over the main window like the options panel.
//
// GUI thread only.

#include <QFrame>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/midi/MidiMap.h"
#include "library/CountIn.h"

namespace Ui {
class FormMidiSetup;
}

namespace ritmello::ui {

class MidiLink;

class FormMidiSetup : public QFrame {
  Q_OBJECT

 public:
  FormMidiSetup(MidiLink& link, QWidget* parent);
  ~FormMidiSetup() override;

  // Redraws from the mapping, the ports and the settings, and shows.
  void Open();
  void Close();

  // The controls' handlers (public so tests can follow them).
  void GridMidiMapSelect(int row);
  void ButtonMidiLearnClick();
  void ButtonMidiClearClick();
  void ButtonMidiDefaultsClick();
  void ComboCountInChange();
  void DrawMap();
  void DrawPorts();
  // The clock ports the sender sees, with the chosen ones that are absent;
  // redraws only what changed (the page's timer calls it twice a second).
  void DrawClockPorts();
  QString StatusText() const;
  // Called with the count-in chosen on the page.
  std::function<void(const library::CountInSettings&)> CountInChanged;
  // Called when the page closes (its X, Escape): the window it came from
  // takes it back to the main window.
  std::function<void()> Closed;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void OnLearned(midi::MidiAction action, std::optional<midi::MidiAction> displaced);
  void OnPortToggled(const QString& name, bool enabled);
  void OnClockPortToggled(const std::string& name, bool chosen);
  std::optional<midi::MidiAction> SelectedAction() const;

  MidiLink& link_;
  std::unique_ptr<Ui::FormMidiSetup> ui_;
  bool drawing_ = false;
  QTimer clockTimer_;
};

}  // namespace ritmello::ui
