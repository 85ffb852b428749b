// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The drum parts window: switches drum part groups off and on, the
// metronome click, and HOLD (keep the switches across style changes). It
// keeps no state of its own: every switch lives in the player's record and
// a 400 ms timer redraws from there. GUI thread only.

#include <QTimer>
#include <QWidget>
#include <array>
#include <memory>

class QFrame;

namespace Ui {
class FormEditDrum;
}

namespace ritmello::ui {

class MainLink;
class TileOverlay;

class FormEditDrum : public QWidget {
  Q_OBJECT

 public:
  // GUI thread. Created hidden; the timer runs from here on.
  explicit FormEditDrum(MainLink& link, QWidget* parent = nullptr);
  ~FormEditDrum() override;

  // Tile tag 0..6 inverts that group's switch, tag 7 inverts HOLD.
  void PanelMouseDown(int tag);
  // Inverts the metronome click; the overlay follows on the next tick.
  void PanelClickMouseDown();
  void Panel9MouseDown();
  // Redraws the overlays from the player's record; blinks the exit label.
  void Timer1Timer();

  QTimer& Timer1() { return timer1_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void DrawSwitches();
  void ShowPart(int group, bool muted);

  MainLink& link_;
  std::unique_ptr<Ui::FormEditDrum> ui_;
  std::array<QFrame*, 8> panels_{};
  // Rectangle1..Rectangle8 over the tiles.
  std::array<TileOverlay*, 8> rectangles_{};
  TileOverlay* rectangleClick_ = nullptr;
  QTimer timer1_;
};

}  // namespace ritmello::ui
