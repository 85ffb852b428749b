// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The stage display: the beat of the bar in numerals a musician reads across
// a room, the bar's beat lights, the section that sounds, what waits for the
// next boundary, the tempo, and a line for the set list. It only shows what
// the main window's display timers hand it. GUI thread throughout.

#include <QFrame>
#include <QStringList>
#include <memory>

#include "ui/main/StageTexts.h"

class QLabel;

namespace Ui {
class StageDisplay;
}

namespace ritmello::ui {

// The bar's beats as a row of large lights, the current one lit.
class StageBeatLights : public QWidget {
  Q_OBJECT
 public:
  explicit StageBeatLights(QWidget* parent = nullptr);
  // count beats in the bar (1 to 12), lit the current one (0 for none).
  void SetBeats(int count, int lit);
  int Count() const { return count_; }
  int Lit() const { return lit_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int count_ = 4;
  int lit_ = 0;
};

class StageDisplay : public QFrame {
  Q_OBJECT
 public:
  explicit StageDisplay(QWidget* parent = nullptr);
  ~StageDisplay() override;

  // The texts of one display tick; beatsInBar sizes the light row.
  void Show(const StageTexts& texts, bool playing, int beatsInBar);
  // The set list line: the entry that plays and the one after it, a line
  // each. Both empty hide the line.
  void SetSetListLine(const QString& current, const QString& next);

  // Pixel height of the beat numerals as drawn (the ink of a digit).
  int NumeralHeight() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Arrange();
  void FitSetList();
  void Fit(QLabel* label, double maxShare, const QString& sample);
  static int FitPixels(const QLabel* label, double maxShare, const QString& text, int lines);
  static void SetPixels(QLabel* label, int px);
  static void SetTone(QLabel* label, const char* tone);

  std::unique_ptr<Ui::StageDisplay> ui_;
  QStringList setListLines_;  // the set list line as given, before any cut
};

}  // namespace ritmello::ui
