// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main/MidiLink.h"

#include <QSocketNotifier>

#include "engine/audio/Transport.h"
#include "engine/midi/MidiInput.h"
#include "library/Messages.h"
#include "library/ProgramSettings.h"
#include "services/log/DiagnosticLog.h"

namespace ritmello::ui {

namespace {

// Settings key for the switched-off input ports, stored as one string of port names joined by
// kPortSeparator.
constexpr const char* kDisabledPortsKey = "midi.ports.off";
constexpr std::string_view kPortSeparator = " | ";

// Splits on " | " and skips empty pieces, so "A | B" gives {"A", "B"}, "A | " gives {"A"} and ""
// gives an empty set; the set also merges repeated names.
std::set<std::string> SplitPorts(const std::string& text) {
  std::set<std::string> names;
  size_t from = 0;
  while (from < text.size()) {
    size_t end = text.find(kPortSeparator, from);
    if (end == std::string::npos) end = text.size();
    if (end > from) names.insert(text.substr(from, end - from));
    from = end + kPortSeparator.size();
  }
  return names;
}

}  // namespace

// Only the first caller that finds no path loads the default file; later calls return the same
// shared object unchanged.
library::ProgramSettings& MidiLink::Settings() {
  library::ProgramSettings& s = library::Settings();
  if (s.Path().empty()) s.Load(library::DefaultProgramSettingsPath());
  return s;
}

// The one-second poll is only set up here; Start starts it, so nothing refreshes before the inputs
// exist.
MidiLink::MidiLink(QObject* parent) : QObject(parent) {
  portTimer_.setInterval(1000);
  connect(&portTimer_, &QTimer::timeout, this, &MidiLink::RefreshPorts);
}

MidiLink::~MidiLink() = default;

// A second call does nothing. The mapping is loaded before any input exists, and the stored
// switched-off ports are set before the first refresh. Then the socket notifier on the wake
// descriptor makes each wake run Drain.
void MidiLink::Start() {
  if (input_) return;
  const library::ProgramSettings& settings = Settings();
  control_.Map().Load(settings);
  input_ = std::make_unique<midi::MidiInput>(wake_);
  input_->SetDisabledPorts(SplitPorts(settings.GetString(kDisabledPortsKey, "")));
  notifier_ = new QSocketNotifier(wake_.Fd(), QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &MidiLink::Drain);
  RefreshPorts();
  portTimer_.start();
}

// portsChanged is emitted only when Refresh reports a change; before Start nothing happens.
void MidiLink::RefreshPorts() {
  if (input_ && input_->Refresh()) emit portsChanged();
}

void MidiLink::Drain() {
  if (!input_) return;
  input_->Drain([this](const midi::ReceivedMessage& m) { Handle(m); });
  // The transport's changes come with the same wake as the JACK input.
  audio::TransportChange change;
  while (audio::TakeTransportChange(&change)) emit transportChanged(change.rolling);
  // Dropped is a running total, so only the increase since the last log is reported: totals of 10
  // and then 15 log 5.
  const uint64_t dropped = input_->Dropped();
  if (dropped != droppedLogged_) {
    LogInt("MIDI messages dropped (input flooded)", static_cast<int32_t>(dropped - droppedLogged_));
    droppedLogged_ = dropped;
  }
}

void MidiLink::Handle(const midi::ReceivedMessage& m) {
  const midi::MidiOutcome o = control_.Handle(m.message, m.nanos);
  switch (o.kind) {
    case midi::MidiOutcome::Kind::None: break;
    case midi::MidiOutcome::Kind::Play: emit actionPressed(o.action); break;
    // The mapping is saved before learned is emitted, so listeners already find the new trigger
    // stored.
    case midi::MidiOutcome::Kind::Learned:
      SaveSettings();
      emit learned(o.action, o.displaced);
      break;
  }
}

// Joins the disabled ports with the separator that SplitPorts reads back; before Start the stored
// port list is left as it was.
bool MidiLink::SaveSettings() {
  library::ProgramSettings& settings = Settings();
  control_.Map().Store(settings);
  if (input_) {
    std::string ports;
    for (const auto& name : input_->DisabledPorts()) {
      if (!ports.empty()) ports += kPortSeparator;
      ports += name;
    }
    settings.Set(kDisabledPortsKey, ports);
  }
  std::string reason;
  if (settings.Save(&reason)) return true;
  LogTagged("MIDI", "settings not saved: " + reason);
  library::ShowMessage("ERROR :Cannot save settings");
  return false;
}

}  // namespace ritmello::ui
