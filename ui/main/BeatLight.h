// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One light of the beat strip: a rounded bar drawn at one of three opacities
// (1.0 current beat, 0.3 beat of the bar, 0.1 beyond the bar).

#include <QColor>
#include <QWidget>

namespace ritmello::ui {

class BeatLight : public QWidget {
  Q_OBJECT
  Q_PROPERTY(double opacity READ opacity WRITE setOpacity)
  Q_PROPERTY(QColor fill READ fill WRITE setFill)
  Q_PROPERTY(QColor border READ border WRITE setBorder)

 public:
  explicit BeatLight(QWidget* parent = nullptr);

  double opacity() const { return opacity_; }
  void setOpacity(double value);
  QColor fill() const { return fill_; }
  void setFill(const QColor& c);
  QColor border() const { return border_; }
  void setBorder(const QColor& c);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double opacity_ = 1.0;
  QColor fill_{0x32, 0xCD, 0x32};
  QColor border_{0x2F, 0x4F, 0x4F};
};

}  // namespace ritmello::ui
