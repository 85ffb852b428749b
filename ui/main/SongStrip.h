// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// NOW and NEXT of the set list on stage: the song that plays in large type
// and the one a step brings, readable from a couple of metres. The main
// window places it over the stage display while a set list is chosen.
// GUI thread only.

#include <QFrame>
#include <memory>

class QLabel;

namespace Ui {
class SongStrip;
}

namespace ritmello::ui {

class SongStrip : public QFrame {
  Q_OBJECT
 public:
  explicit SongStrip(QWidget* parent = nullptr);
  ~SongStrip() override;

  // now: "3/10  Autumn leaves"; next empty at the end of the list. A song
  // whose style or chart is missing is drawn as such.
  void SetSongs(const QString& now, bool nowMissing, const QString& next);
  QString NowText() const;
  QString NextText() const;
  // Pixel sizes of the two lines as drawn.
  int NowPixels() const;
  int NextPixels() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Arrange();
  static void FitLine(QLabel* label, int maxPx);

  std::unique_ptr<Ui::SongStrip> ui_;
};

}  // namespace ritmello::ui
