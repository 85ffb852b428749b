// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main/MonitorOptions.h"

#include <QCheckBox>
#include <QLabel>

#include "engine/audio/AudioLayer.h"
#include "library/ProgramSettings.h"
#include "ui_MonitorOptions.h"

namespace ritmello::ui {

using engine::RouteOutput;
using engine::RoutePart;

namespace {

library::ProgramSettings& LoadedSettings() {
  library::ProgramSettings& s = library::Settings();
  if (s.Path().empty()) s.Load(library::DefaultProgramSettingsPath());
  return s;
}

constexpr RouteOutput kOutputs[] = {RouteOutput::Main, RouteOutput::Ears};
constexpr RoutePart kParts[] = {RoutePart::Drums, RoutePart::Click, RoutePart::CountIn};

}  // namespace

// place_ starts on the audio layer's OutputMonitorPlace; SetPlaceSource can replace it, and
// Refresh calls whichever source is set.
MonitorOptions::MonitorOptions(QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::MonitorOptions>()), place_(&audio::OutputMonitorPlace) {
  ui_->setupUi(this);
  for (RouteOutput o : kOutputs) {
    // Every toggle reaches Changed, including the ones that Refresh causes with setChecked;
    // Changed tells these apart through drawing_.
    for (RoutePart p : kParts) connect(Check(o, p), &QCheckBox::toggled, this, [this] { Changed(); });
  }
  // Refresh runs only after the connections are made, but drawing_ is set during it, so filling
  // the boxes applies nothing and saves nothing.
  Refresh();
}

MonitorOptions::~MonitorOptions() = default;

QCheckBox* MonitorOptions::Check(RouteOutput output, RoutePart part) const {
  // Each row is an output and each column a part; both enums become indexes through static_cast,
  // so kOutputs and kParts together name all six boxes.
  QCheckBox* const grid[2][3] = {{ui_->CheckMainDrums, ui_->CheckMainClick, ui_->CheckMainCountIn},
                                 {ui_->CheckEarsDrums, ui_->CheckEarsClick, ui_->CheckEarsCountIn}};
  return grid[static_cast<int>(output)][static_cast<int>(part)];
}

QLabel* MonitorOptions::PlaceLabel() const { return ui_->LabelMonitorPlace; }
QLabel* MonitorOptions::ProblemLabel() const { return ui_->LabelMonitorProblem; }

QString MonitorOptions::PlaceText(const std::string& place) {
  // An empty place stands for no monitor output.
  if (place.empty()) return tr("This device has two channels: no monitor output");
  return tr("The monitor goes to %1").arg(QString::fromStdString(place));
}

void MonitorOptions::SetPlaceSource(std::function<std::string()> source) {
  place_ = std::move(source);
  Refresh();
}

void MonitorOptions::Refresh() {
  const engine::MonitorRoutes routes = engine::ReadMonitorRoutes(LoadedSettings());
  // setChecked emits toggled whenever the state changes; without drawing_ each box would call
  // Changed and apply and save half-filled routes.
  drawing_ = true;
  for (RouteOutput o : kOutputs) {
    for (RoutePart p : kParts) Check(o, p)->setChecked(routes.Carries(o, p));
  }
  drawing_ = false;
  // A null source is treated as the empty place, which gives the no-monitor line.
  ui_->LabelMonitorPlace->setText(PlaceText(place_ ? place_() : std::string()));
}

void MonitorOptions::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  Refresh();  // the output may have changed meanwhile
}

void MonitorOptions::Changed() {
  if (drawing_) return;
  // The routes are built again from all six boxes, not edited from the stored ones, so the grid is
  // what gets applied.
  engine::MonitorRoutes routes;
  for (RouteOutput o : kOutputs) {
    for (RoutePart p : kParts) routes.Set(o, p, Check(o, p)->isChecked());
  }
  // The routes are applied before saving, so the change is heard even when the save fails.
  engine::ApplyMonitorRoutes(routes);
  library::ProgramSettings& s = LoadedSettings();
  engine::WriteMonitorRoutes(s, routes);
  std::string why;
  // On failure, why receives the reason shown below.
  const bool saved = s.Save(&why);
  // The problem line shows only after a failed save, and the next successful save clears and hides
  // it again.
  ui_->LabelMonitorProblem->setText(saved ? QString() : tr("Not saved: %1").arg(QString::fromStdString(why)));
  ui_->LabelMonitorProblem->setVisible(!saved);
}

}  // namespace ritmello::ui
