// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's side of the extra file panel: what the panel may ask of
// the window, the hand-over of a chosen file and the close request.
#include <QLayout>

#include "ui/main/ExtraFilePanel.h"
#include "ui/main/MainW.h"
#include "ui_MainW.h"

namespace ritmello::ui {

void FormMain::BuildExtraFilePanel() {
  ExtraFileHost host;
  host.clearRequest = [this] { ExtraFileRequest.clear(); };
  host.upperRowVisible = [this] { return !ui_->LayoutCupper->isHidden(); };
  host.setUpperRowVisible = [this](bool visible) {
    if (ui_->LayoutCupper->isHidden() != visible) return;
    ui_->LayoutCupper->setVisible(visible);
    // The bank grid takes or gives up the row's height: its buttons are
    // laid out again on the next tick, and the bank highlight goes.
    if (rectangleFamily_ != nullptr) rectangleFamily_->hide();
    relayoutPending_ = true;
  };
  host.fullArea = [this] { return ChartFullArea(); };
  host.reducedArea = [this] { return ChartReducedArea(); };
  host.placed = [this] { PlaceStage(); };
  host.relayout = [this] { FormResize(); };
  extraFile_ = new ExtraFilePanel(std::move(host), this);
}

// The chosen file becomes the style's extra file: the next tick shows it.
// A style from a user-bank slot keeps it there at once; any other style
// keeps it when it is stored into a slot.
void FormMain::ButtonFileClick() {
  const QString path = extraFile_->ChooseFile(ExtraFileRequest);
  if (path.isEmpty()) return;
  // The file already open, chosen again: back to full size.
  if (path == ExtraFileRequest && !extraFile_->isHidden()) extraFile_->PanelExtraFileClick();
  ExtraFileRequest = path;
  backend_.KeepExtraFile(path.toStdString());
}

// The close request reduces a visible panel before the exit confirmation.
void FormMain::ResizePanelExtra(bool reduced) {
  if (!extraFile_->isHidden()) extraFile_->resizePanelExtra(reduced);
}

}  // namespace ritmello::ui
