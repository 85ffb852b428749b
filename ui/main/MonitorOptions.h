// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The monitor options: which output plays the drums, the click and the
// count-in (the main output to the PA, the monitor output to the
// musicians' ears), and where the monitor goes on the open output. A change
// is heard at once and saved in the program's settings at once.
//
// GUI thread only.

#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "engine/output/MonitorRoutes.h"

class QCheckBox;
class QLabel;

namespace Ui {
class MonitorOptions;
}

namespace ritmello::ui {

class MonitorOptions : public QWidget {
  Q_OBJECT

 public:
  explicit MonitorOptions(QWidget* parent = nullptr);
  ~MonitorOptions() override;

  // Reads the routes from the program's settings into the grid and the
  // place line from the open output.
  void Refresh();
  // Where the monitor goes, as the audio layer says it ("" for none); tests
  // put their own.
  void SetPlaceSource(std::function<std::string()> source);

  QCheckBox* Check(engine::RouteOutput output, engine::RoutePart part) const;
  QLabel* PlaceLabel() const;
  QLabel* ProblemLabel() const;
  // The line for a place ("" for none).
  static QString PlaceText(const std::string& place);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void Changed();

  std::unique_ptr<Ui::MonitorOptions> ui_;
  std::function<std::string()> place_;
  bool drawing_ = false;
};

}  // namespace ritmello::ui
