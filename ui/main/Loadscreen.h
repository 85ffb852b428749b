// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The loading window: the splash shown while the program starts. Its timer
// fires once, 3000 ms after creation, and builds the rest of the program.

#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

namespace Ui {
class FormLoad;
}

namespace ritmello::ui {

class FormLoad : public QWidget {
  Q_OBJECT
 public:
  // GUI thread. onTimer runs the start-up work when the timer fires.
  explicit FormLoad(std::function<void()> onTimer, QWidget* parent = nullptr);
  ~FormLoad() override;

  QTimer& Timer1() { return timer1_; }
  void Timer1Timer();
  void Rectangle1Click();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  std::unique_ptr<Ui::FormLoad> ui_;
  QTimer timer1_;
  std::function<void()> onTimer_;
};

}  // namespace ritmello::ui
