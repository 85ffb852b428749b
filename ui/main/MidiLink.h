// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window's MIDI input: opens the system's ports (and polls for new
// ones every second), drains what they received when woken, turns presses
// into controls through the mapping, and keeps the mapping and the switched
// off ports in the program settings ("midi." keys).
//
// GUI thread only.

#include <QObject>
#include <QTimer>
#include <memory>
#include <optional>

#include "engine/midi/MidiControl.h"
#include "engine/midi/MidiInbox.h"

class QSocketNotifier;

namespace ritmello::midi {
class MidiInput;
}
namespace ritmello::library {
class ProgramSettings;
}

namespace ritmello::ui {

class ClockPorts;

class MidiLink : public QObject {
  Q_OBJECT

 public:
  explicit MidiLink(QObject* parent = nullptr);
  ~MidiLink() override;

  // The program settings, loaded from their file first if nobody has yet.
  static library::ProgramSettings& Settings();

  // Reads the mapping from the program settings (loading the settings file
  // first if nobody has yet) and opens the inputs.
  void Start();
  bool Started() const { return input_ != nullptr; }

  midi::MidiControl& Control() { return control_; }
  // Null before Start.
  midi::MidiInput* Input() { return input_.get(); }

  // The MIDI clock sender the page chooses ports for (owned by the caller,
  // alive while this link is); null when there is none.
  void SetClockPorts(ClockPorts* ports) { clockPorts_ = ports; }
  ClockPorts* ClockOut() { return clockPorts_; }

  // One received message, as the drain hands it on.
  void Handle(const midi::ReceivedMessage& m);
  // Re-reads the port lists now (the timer does it every second).
  void RefreshPorts();
  // Writes the "midi." settings and saves the file; false (and a message
  // box) when the file cannot be written.
  bool SaveSettings();

 signals:
  void actionPressed(midi::MidiAction action);
  // A control was learned; displaced is the control that lost the message.
  void learned(midi::MidiAction action, std::optional<midi::MidiAction> displaced);
  void portsChanged();
  // The JACK transport, followed, started (rolling) or stopped: another
  // master's, not ours.
  void transportChanged(bool rolling);

 private:
  void Drain();

  midi::MidiWake wake_;
  midi::MidiControl control_;
  std::unique_ptr<midi::MidiInput> input_;
  QSocketNotifier* notifier_ = nullptr;
  QTimer portTimer_;
  uint64_t droppedLogged_ = 0;
  ClockPorts* clockPorts_ = nullptr;
};

}  // namespace ritmello::ui
