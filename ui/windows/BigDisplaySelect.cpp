// SPDX-License-Identifier: GPL-3.0-or-later
// The style browser: opening it from the main window, picking a tile,
// storing into a user slot and renaming one.
#include <QLabel>
#include <QLineEdit>

#include "engine/player/PlayerState.h"
#include "library/Messages.h"
#include "library/Selection.h"
#include "library/StyleCatalogue.h"
#include "library/UserBanks.h"
#include "services/lang/UnitLang.h"
#include "services/log/DiagnosticLog.h"
#include "ui/windows/BigDisplay.h"
#include "ui/windows/MainLink.h"
#include "ui_BigDisplay.h"

namespace ritmello::ui {

using library::BrowserPage;
using library::BrowserSaveMode;
using library::SelectedBank;
using library::SelectedUserSlot;

// Assigned on every press, so save mode is on only for the secondary button on a user bank. Any
// other press, such as a primary click after a secondary one, or a secondary click on a family
// bank, clears it.
void FormDisplay::BankButtonPressed(int bank, Qt::MouseButton button) {
  BrowserSaveMode = button == Qt::RightButton && library::IsUserBankNumber(bank);
  ShowBank(bank);
}

// On a bank that is not a user bank, a long tap does nothing: the window stays as it is and the
// mode is unchanged.
void FormDisplay::BankLongTap(int bank) {
  if (!library::IsUserBankNumber(bank)) return;
  BrowserSaveMode = true;
  ShowBank(bank);
}

void FormDisplay::ShowBank(int bank) {
  // Only a change of bank resets the page. Clicking bank 2 again while it shows page 3 reopens
  // page 3.
  if (SelectedBank.load() != bank) {
    SelectedBank = bank;
    BrowserPage = 1;
  }
  // show() on a widget that is already visible sends no show event, so it is hidden first to make
  // showEvent run again.
  if (isVisible()) hide();
  show();
  raise();
  activateWindow();
}

void FormDisplay::OpenAtCurrentStyle() {
  SelectedBank = engine::PlayerState.CurBank.load();
  BrowserPage = library::PageOfIndex(engine::PlayerState.CurStyle.load());
  // Unlike ShowBank, this always clears save mode, so a tile click loads a style instead of
  // storing one.
  BrowserSaveMode = false;
  if (isVisible()) {
    // Already open on some other page: redraw, so that the tiles shown are
    // the entries a click picks.
    FormShow();
    raise();
    activateWindow();
    return;
  }
  show();
  raise();
  activateWindow();
}

// Pages count from 1, with eight tiles each: page 2, tag 3 gives (2-1)*8+3 = 11. With BrowserPage
// 0 every tag gives a negative entry, which DisplaySelect rejects.
int FormDisplay::EntryOfTile(int tag) const { return (BrowserPage.load() - 1) * 8 + tag; }

void FormDisplay::PanelStyleSelectClick(int tag) {
  // While the rename panel is open, tile clicks are ignored, so a pick cannot load or store over
  // an unfinished rename.
  if (ui_->PanelRename->isVisible()) return;
  // Positions without a style cannot be picked.
  if (tag < 0 || tag > 7 || !panels_[tag]->isEnabled()) return;
  DisplaySelect(tag);
}

void FormDisplay::DisplaySelect(int tag) {
  const int bank = SelectedBank.load();
  const int entry = EntryOfTile(tag);
  if (entry < 0) return;
  if (library::IsUserBankNumber(bank)) {
    const int userBank = library::UserBankOfNumber(bank);
    // Set before the save or load decision, so both branches leave the clicked slot selected.
    SelectedUserSlot = entry;
    if (BrowserSaveMode) {
      // An empty slot is stored into at once; an occupied one is stored only after a yes. A no
      // leaves save mode on.
      if (library::IsSlotEmpty(library::ReadUserSlot(userBank, entry))) {
        StoreCurrentStyle(userBank, entry);
        return;
      }
      const std::string question = services::TextOverwriteUser.empty()
                                       ? std::string("Overwrite current USER?")
                                       : services::TextOverwriteUser;
      // userBank and entry are captured by value, so the answer stores into the slot that was
      // clicked even if the selection changes before it arrives.
      library::AskYesNo(question, [this, userBank, entry](bool yes) {
        if (yes) StoreCurrentStyle(userBank, entry);
      });
      return;
    }
    hide();
    // In load mode the window hides, then the slot's stored family and index are loaded as a
    // catalogue style.
    const library::UserBankSlot slot = library::ReadUserSlot(userBank, entry);
    link_.ApplyStyle(slot.Family, slot.Index);
    return;
  }
  // For a family bank, the bank number is the family and the entry is the index; -1 marks that no
  // user slot is picked. A number that is neither a user bank nor in 0..kFamilies-1 is ignored.
  if (bank >= 0 && bank < library::kFamilies) {
    SelectedUserSlot = -1;
    hide();
    link_.ApplyStyle(bank, entry);
  }
}

void FormDisplay::StoreCurrentStyle(int bank, int slot) {
  const auto& ps = engine::PlayerState;
  library::CurrentStyleValues current;
  current.Family = ps.CurBank.load();
  current.Index = ps.CurStyle.load();
  current.Bpm = static_cast<int32_t>(ps.Bpm.load());
  for (int i = 0; i < library::kPartSwitches; ++i) current.PartMuted[i] = ps.PartMuted[i].load();
  current.ExtraFile = link_.CurrentExtraFile();
  // Save mode ends only with a store that reached the file; after a failed
  // save (already reported) the user can pick a slot again.
  if (library::StoreInUserBank(bank, slot, current)) {
    BrowserSaveMode = false;
    // RenameRequest tests this flag, so secondary clicks on the redrawn user page can rename.
    showsUserBank_ = true;
  }
  // Runs whether or not the store succeeded, so the tiles match the slot's content either way.
  FormShow();
}

void FormDisplay::PanelMouseDown(int tag, Qt::MouseButton button) {
  if (button == Qt::RightButton) RenameRequest(tag);
}

void FormDisplay::PanelGesture(int tag) { RenameRequest(tag); }

void FormDisplay::RenameRequest(int tag) {
  // No rename in save mode or off a user bank. The slot comes from page and tag: page 2, tag 0 is
  // slot 8.
  if (!showsUserBank_ || BrowserSaveMode) return;
  SelectedUserSlot = EntryOfTile(tag);
  Open_rename_Panel();
}

void FormDisplay::Open_rename_Panel() {
  const library::UserBankSlot slot = library::ReadUserSlot(
      library::UserBankOfNumber(SelectedBank.load()), SelectedUserSlot.load());
  ui_->EditRename->setText(
      QString::fromStdU16String(std::u16string(library::TextView(slot.Name))));
  ui_->PanelRename->show();
  ui_->EditRename->setFocus();
  // Keys typed into the rename field do not trigger the main window's shortcuts.
  link_.SetKeySkip(true);
}

void FormDisplay::EditRenameReturn() {
  const int slot = SelectedUserSlot.load();
  LogInt("rename slot", slot);
  // Hidden before renaming, so tile clicks work again. The slot is the one SelectedUserSlot named
  // when the panel opened.
  ui_->PanelRename->hide();
  library::RenameUserSlot(library::UserBankOfNumber(SelectedBank.load()), slot,
                          ui_->EditRename->text().toStdU16String());
  // The main window's shortcuts stay off until the window hides.
  FormShow();
}

}  // namespace ritmello::ui
