// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main/TransportOptions.h"

#include <QCheckBox>
#include <QLabel>

#include "engine/audio/Transport.h"
#include "library/Messages.h"
#include "library/ProgramSettings.h"
#include "services/log/DiagnosticLog.h"
#include "ui/main/MidiLink.h"
#include "ui_TransportOptions.h"

namespace ritmello::ui {

// A key missing from the settings counts as off; the constructor runs this too, so opening the
// options reasserts the stored state on the engine.
void ApplyStoredTransport(const library::ProgramSettings& settings) {
  audio::SetTransportMaster(settings.GetBool(kTransportMasterKey, false));
  audio::SetTransportFollow(settings.GetBool(kTransportFollowKey, false));
}

TransportOptions::TransportOptions(QWidget* parent)
    : QFrame(parent), ui_(std::make_unique<Ui::TransportOptions>()) {
  ui_->setupUi(this);
  const library::ProgramSettings& settings = MidiLink::Settings();
  // The boxes are set before the toggled signals are connected, so loading the stored values
  // neither calls Changed nor writes the settings back.
  ui_->CheckTransportMaster->setChecked(settings.GetBool(kTransportMasterKey, false));
  ui_->CheckTransportFollow->setChecked(settings.GetBool(kTransportFollowKey, false));
  ApplyStoredTransport(settings);
  connect(ui_->CheckTransportMaster, &QCheckBox::toggled, this, &TransportOptions::Changed);
  connect(ui_->CheckTransportFollow, &QCheckBox::toggled, this, &TransportOptions::Changed);
  // The output may move to or from JACK while the options are open.
  stateTimer_.setInterval(1000);
  connect(&stateTimer_, &QTimer::timeout, this, &TransportOptions::RefreshState);
  stateTimer_.start();
  // Runs once at once so the line is filled before the first tick, a second later.
  RefreshState();
}

TransportOptions::~TransportOptions() = default;

// The engine gets both flags before the save is tried, so the choice takes effect even when saving
// fails; a failure is logged with its reason and also shown as a message.
void TransportOptions::Changed() {
  const bool master = ui_->CheckTransportMaster->isChecked();
  const bool follow = ui_->CheckTransportFollow->isChecked();
  audio::SetTransportMaster(master);
  audio::SetTransportFollow(follow);
  RefreshState();
  library::ProgramSettings& settings = MidiLink::Settings();
  settings.SetBool(kTransportMasterKey, master);
  settings.SetBool(kTransportFollowKey, follow);
  std::string reason;
  // On success the function ends here; otherwise reason holds what Save wrote into it.
  if (settings.Save(&reason)) return;
  LogTagged("Transport", "settings not saved: " + reason);
  library::ShowMessage("ERROR :Cannot save settings");
}

void TransportOptions::RefreshState() {
  const bool master = ui_->CheckTransportMaster->isChecked();
  const bool follow = ui_->CheckTransportFollow->isChecked();
  QString text;
  // The text follows the checkboxes, not what the engine reports, and off JACK it ignores them.
  if (!audio::TransportOnJack()) {
    text = "Not on JACK: the transport options apply when the sound is on JACK";
  } else if (master && follow) {
    text = "On JACK: Ritmello leads the transport and follows its start and stop";
  } else if (master) {
    text = "On JACK: Ritmello leads the transport";
  } else if (follow) {
    text = "On JACK: Ritmello follows the transport's start and stop";
  } else {
    text = "On JACK: the transport is left alone";
  }
  // Compared first so the once-a-second poll does not set identical text again and again.
  if (ui_->LabelTransportState->text() != text) ui_->LabelTransportState->setText(text);
}

}  // namespace ritmello::ui
