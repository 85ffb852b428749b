// SPDX-License-Identifier: GPL-3.0-or-later
// MIDI control on the main window: pedals play the same handlers as the
// buttons and keys, the set list and the family steps, and the mapping page.
#include <QPushButton>

#include "engine/player/PlayerState.h"
#include "library/CountIn.h"
#include "library/Selection.h"
#include "library/SetList.h"
#include "library/FixedText.h"
#include "ui/main/MainW.h"
#include "ui/main/StageDisplay.h"
#include "ui/main/MidiLink.h"
#include "ui/main/MidiSetup.h"
#include "ui/main/OptionsPanel.h"
#include "ui/main/TransportOptions.h"
#include "ui_MainW.h"

namespace ritmello::ui {

using engine::PlayerState;
using midi::MidiAction;

void FormMain::BuildMidi() {
  midiLink_ = new MidiLink(this);
  connect(midiLink_, &MidiLink::actionPressed, this, &FormMain::PerformMidiAction);
  connect(midiLink_, &MidiLink::transportChanged, this,
          [this](bool rolling) { backend_.FollowTransport(rolling); });
  midiSetup_ = new FormMidiSetup(*midiLink_, this);
  connect(panelOptions_, &OptionsPanel::midiSetupRequested, this, &FormMain::ShowMidiSetup);
  midiSetup_->CountInChanged = [this](const library::CountInSettings& c) {
    backend_.SetCountIn(c.bars, c.spoken);
  };
  // The page is opened from the options panel; closing it is done with
  // the settings, and the musician is back at the main window.
  midiSetup_->Closed = [this] {
    if (panelOptions_->isVisible()) CloseOptions();
  };
}

void FormMain::StartMidi() {
  midiLink_->Start();
  ApplyStoredTransport(MidiLink::Settings());
  const library::CountInSettings c = library::LoadCountIn(MidiLink::Settings());
  backend_.SetCountIn(c.bars, c.spoken);
}

void FormMain::ShowMidiSetup() {
  midiSetup_->setGeometry(rect());
  midiSetup_->Open();
}

void FormMain::PerformMidiAction(MidiAction action) {
  // A metronome style disables the section buttons; a pedal cannot get
  // round that.
  auto section = [](QPushButton* b) { return b->isEnabled(); };
  switch (action) {
    case MidiAction::Start: ButtonStartMouseDown(); break;
    case MidiAction::Intro:
      if (section(ui_->ButtonIntro)) ButtonIntroMouseDown();
      break;
    case MidiAction::StdVar:
      if (section(ui_->ButtonStdVar)) ButtonStdVarMouseDown();
      break;
    case MidiAction::Standard:  // as key "2"
      if (!section(ui_->ButtonStdVar)) break;
      PlayerState.MainSection = 1;
      ButtonStdVarMouseDown();
      break;
    case MidiAction::Variation:  // as key "3"
      if (!section(ui_->ButtonStdVar)) break;
      PlayerState.MainSection = 0;
      ButtonStdVarMouseDown();
      break;
    case MidiAction::FillStd:
      if (section(ui_->ButtonFill1)) ButtonFill1MouseDown();
      break;
    case MidiAction::FillVar:
      if (section(ui_->ButtonFill2)) ButtonFill2MouseDown();
      break;
    case MidiAction::End:
      if (section(ui_->ButtonEnd)) ButtonEndMouseDown();
      break;
    case MidiAction::Percs:
      if (section(ui_->ButtonPerc)) ButtonPercMouseDown();
      break;
    case MidiAction::Tap: ButtonTapMouseDown(Qt::LeftButton); break;
    // One step a press, as the + and - keys: a latching switch must not
    // leave the tempo running away.
    case MidiAction::TempoUp: backend_.TempoStepUp(); break;
    case MidiAction::TempoDown: backend_.TempoStepDown(); break;
    case MidiAction::TempoLock: ButtonTlockClick(); break;
    case MidiAction::Acc: ButtonAccClick(); break;
    case MidiAction::Rit: ButtonRitClick(); break;
    case MidiAction::Fade: ButtonFadeClick(); break;
    case MidiAction::SetNext: SetListStep(+1); break;
    case MidiAction::SetPrev: SetListStep(-1); break;
    case MidiAction::StyleNext: StyleStep(+1); break;
    case MidiAction::StylePrev: StyleStep(-1); break;
    case MidiAction::ChartNext: ChartPage(+1); break;
    case MidiAction::ChartPrev: ChartPage(-1); break;
    case MidiAction::Count: break;
  }
}

// Loads the next song of the set list on stage, or else the next filled
// user-bank slot as a pick in the style browser would:
// at once when stopped, at the end of the pattern while playing.
void FormMain::SetListStep(int direction) {
  // A set list of songs on stage steps its songs; without one the banks step.
  if (SongStep(direction)) return;
  const auto next = library::SetListStep(library::CurrentSetListEntry(), direction);
  if (!next) return;
  const library::UserBankSlot slot = library::SelectSetListEntry(*next);
  backend_.ApplyStyle(slot.Family, slot.Index);
  // The stage display names the entry now chosen and the one after it.
  const auto name = [](const library::SetListEntry& e) {
    const library::UserBankSlot& s = library::UserBanks[e.bank].Slots[e.slot];
    const QString own = QString::fromStdString(library::ToUtf8(s.Name));
    return QStringLiteral("U%1-%2 ").arg(e.bank + 1).arg(e.slot + 1) + own;
  };
  const auto after = library::SetListStep(*next, +1);
  if (Stage()) Stage()->SetSetListLine(name(*next), after ? name(*after) : QString());
}

void FormMain::StyleStep(int direction) {
  const int family = PlayerState.CurBank.load();
  const auto index = library::FamilyStep(family, PlayerState.CurStyle.load(), direction);
  if (!index) return;
  library::SelectedBank = family;
  library::SelectedUserSlot = -1;
  backend_.ApplyStyle(family, *index);
}

}  // namespace ritmello::ui
