// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The style browser: one bank's styles eight to a page; picking a style
// loads it, save mode stores the current style into a user slot, and a
// secondary click on a user slot renames it. Created once, then only shown
// and hidden; each show redraws from the selection state. GUI thread only.

#include <QTimer>
#include <QWidget>
#include <array>
#include <cstdint>
#include <memory>

class QFrame;
class QLabel;

namespace Ui {
class FormDisplay;
}

namespace ritmello::ui {

class MainLink;

class FormDisplay : public QWidget {
  Q_OBJECT

 public:
  // GUI thread. Created hidden; BrowserPage := 1.
  explicit FormDisplay(MainLink& link, QWidget* parent = nullptr);
  ~FormDisplay() override;

  // ---- Opening from the main window (bank buttons, style name) ----------
  // GUI thread. A mouse button pressed on a bank button: the secondary
  // button on a user bank opens save mode, any other press normal mode;
  // then ShowBank.
  void BankButtonPressed(int bank, Qt::MouseButton button);
  // GUI thread. A long tap on a user bank button: save mode, then ShowBank.
  void BankLongTap(int bank);
  // GUI thread. A bank button clicked: another bank opens at page 1, the
  // same bank at the page last shown; the window is hidden and shown again
  // so that it redraws even when already open. Save mode is left as it is.
  void ShowBank(int bank);
  // GUI thread. The style name clicked: the bank and page of the current
  // style, normal mode; an open window is redrawn and brought to the front.
  void OpenAtCurrentStyle();

  // ---- Handlers ----------------------------------------------------------
  void FormShow();
  void SetPageCaptions();
  // A page label (tag 1..3) pressed: shows that page of the current group.
  void LabelPageMouseDown(int tag);
  // Switches between page labels 1-3 and 4-6; the page shown stays.
  void LabelPageSwMouseDown();
  void GrayPanel(QWidget* tile, bool on);
  // A click on tile tag 0..7.
  void PanelStyleSelectClick(int tag);
  // A mouse button pressed on tile tag 0..7: the secondary one renames.
  void PanelMouseDown(int tag, Qt::MouseButton button);
  // A long press on tile tag 0..7: renames.
  void PanelGesture(int tag);
  // Return in the rename field: renames the slot and redraws.
  void EditRenameReturn();
  void Timer1Timer();
  void PanelExitClick();

  uint8_t BrowserPageGroup() const { return pageGroup_; }
  bool BrowserShowsUserBank() const { return showsUserBank_; }
  QTimer& Timer1() { return timer1_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FormHide();
  void DrawPage();
  void DrawFamilyTile(int tile, int index);
  void DrawUserTile(int tile, int slot);
  void DisplaySelect(int tag);
  void StoreCurrentStyle(int bank, int slot);
  void RenameRequest(int tag);
  void Open_rename_Panel();
  int EntryOfTile(int tag) const;
  bool TileEvent(int tag, QEvent* event);

  MainLink& link_;
  std::unique_ptr<Ui::FormDisplay> ui_;
  std::array<QFrame*, 8> panels_{};
  std::array<QLabel*, 8> styleLabels_{};
  std::array<QLabel*, 8> infoLabels_{};
  std::array<QLabel*, 3> pageLabels_{};
  QWidget* rectanglegray_ = nullptr;
  // The tile under the highlight; the highlight follows it while the
  // layout settles.
  QWidget* grayTile_ = nullptr;
  QTimer timer1_;
  uint8_t pageGroup_ = 0;
  bool showsUserBank_ = false;
};

}  // namespace ritmello::ui
