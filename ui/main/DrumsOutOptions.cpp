// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main/DrumsOutOptions.h"

#include <QListWidgetItem>

#include <algorithm>

#include "library/Messages.h"
#include "library/ProgramSettings.h"
#include "services/log/DiagnosticLog.h"
#include "ui_DrumsOutOptions.h"

namespace ritmello::ui {
namespace {

// This role holds the bare port name, because the shown text may carry a "(not connected)" suffix.
constexpr int kPortNameRole = Qt::UserRole + 1;
// The ports list is looked at about once a second while shown.
constexpr int kPortsLookMs = 1000;

}  // namespace

// The channel combo lists 1..16, so index = channel - 1. Controls are drawn before any signal is
// connected, so filling them from the stored settings commits nothing.
DrumsOutOptions::DrumsOutOptions(DrumsOutLink& link, library::ProgramSettings& settings, QWidget* parent)
    : QFrame(parent), ui_(std::make_unique<Ui::DrumsOutOptions>()), link_(link), settings_(settings) {
  ui_->setupUi(this);
  for (int ch = 1; ch <= 16; ++ch) ui_->ComboDrumsChannel->addItem(QString::number(ch));
  current_ = drumsout::ReadDrumsOut(settings_);
  DrawControls();
  DrawPorts();
  connect(ui_->CheckDrumsOut, &QCheckBox::toggled, this, &DrumsOutOptions::CheckDrumsOutToggled);
  connect(ui_->ComboDrumsChannel, &QComboBox::currentIndexChanged, this, &DrumsOutOptions::ComboDrumsChannelChanged);
  connect(ui_->CheckDrumsMute, &QCheckBox::toggled, this, &DrumsOutOptions::CheckDrumsMuteToggled);
  // Changes made while drawing, and the placeholder line, which has no check box, are ignored.
  connect(ui_->ListDrumsPorts, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
    if (drawing_ || !(item->flags() & Qt::ItemIsUserCheckable)) return;
    ListDrumsPortsChanged(item->data(kPortNameRole).toString().toStdString(), item->checkState() == Qt::Checked);
  });
  portsTimer_.setInterval(kPortsLookMs);
  connect(&portsTimer_, &QTimer::timeout, this, &DrumsOutOptions::DrawPorts);
}

DrumsOutOptions::~DrumsOutOptions() = default;

// The list is drawn at once on show, and the timer runs only while the panel is visible.
void DrumsOutOptions::showEvent(QShowEvent* event) {
  QFrame::showEvent(event);
  DrawPorts();
  portsTimer_.start();
}

void DrumsOutOptions::hideEvent(QHideEvent* event) {
  portsTimer_.stop();
  QFrame::hideEvent(event);
}

void DrumsOutOptions::CheckDrumsOutToggled(bool on) {
  if (drawing_) return;
  current_.on = on;
  Commit();
}

void DrumsOutOptions::ComboDrumsChannelChanged(int index) {
  if (drawing_ || index < 0) return;
  current_.channel = index + 1;
  Commit();
}

void DrumsOutOptions::CheckDrumsMuteToggled(bool on) {
  if (drawing_) return;
  current_.mute = on;
  Commit();
}

// A port is added only when absent and removed only when present, so a repeated signal cannot
// duplicate or fail.
void DrumsOutOptions::ListDrumsPortsChanged(const std::string& name, bool chosen) {
  auto& ports = current_.ports;
  const auto at = std::find(ports.begin(), ports.end(), name);
  if (chosen && at == ports.end()) ports.push_back(name);
  if (!chosen && at != ports.end()) ports.erase(at);
  Commit();
}

// The change reaches the link before the settings are written. A failed save is logged and shown,
// but the link keeps the change. Both parts are then redrawn from current_.
void DrumsOutOptions::Commit() {
  link_.Apply(current_);
  drumsout::WriteDrumsOut(settings_, current_);
  std::string reason;
  if (!settings_.Save(&reason)) {
    LogTagged("Drums out", "settings not saved: " + reason);
    library::ShowMessage("ERROR :Cannot save settings");
  }
  DrawControls();
  DrawPorts();
}

// drawing_ is set because setChecked and setCurrentIndex emit the same signals as a user's click,
// which would otherwise commit again.
void DrumsOutOptions::DrawControls() {
  drawing_ = true;
  ui_->CheckDrumsOut->setChecked(current_.on);
  ui_->ComboDrumsChannel->setCurrentIndex(current_.channel - 1);
  ui_->CheckDrumsMute->setChecked(current_.mute);
  // Channel, ports and mute mean something only while the drums go out.
  ui_->ComboDrumsChannel->setEnabled(current_.on);
  ui_->ListDrumsPorts->setEnabled(current_.on);
  ui_->CheckDrumsMute->setEnabled(current_.on);
  drawing_ = false;
}

// The ports the link reports are merged with the chosen ones and sorted by name, so line order is
// stable between looks.
void DrumsOutOptions::DrawPorts() {
  struct Row {
    std::string name;
    bool chosen;
    bool open;
  };
  std::vector<Row> rows;
  const auto isChosen = [&](const std::string& n) {
    return std::find(current_.ports.begin(), current_.ports.end(), n) != current_.ports.end();
  };
  // The choice is ours: the sender's list follows it only at its next look.
  for (const drumsout::DrumsPortInfo& p : link_.Ports())
    if (!p.name.empty()) rows.push_back({p.name, isChosen(p.name), p.open});
  // A chosen port that is away stays on the list, ticked.
  for (const std::string& n : current_.ports)
    if (std::none_of(rows.begin(), rows.end(), [&](const Row& r) { return r.name == n; })) rows.push_back({n, true, false});
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.name < b.name; });

  drawing_ = true;
  QListWidget* list = ui_->ListDrumsPorts;
  // The placeholder is enabled but not checkable, so the itemChanged handler skips it.
  if (rows.empty()) {
    list->clear();
    auto* item = new QListWidgetItem(QStringLiteral("(no MIDI input found)"), list);
    item->setFlags(Qt::ItemIsEnabled);
    drawing_ = false;
    return;
  }
  // Lines are changed in place: a port coming or going does not make the
  // list jump, and a click being handled keeps its line.
  while (list->count() > static_cast<int>(rows.size())) delete list->takeItem(list->count() - 1);
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& r = rows[i];
    QListWidgetItem* item = list->item(static_cast<int>(i));
    if (item == nullptr) item = new QListWidgetItem(list);
    QString text = QString::fromStdString(r.name);
    // The suffix is shown only while drums out is on, since the ports are not used otherwise.
    if (r.chosen && !r.open && current_.on) text += QStringLiteral("  (not connected)");
    if (item->text() != text) item->setText(text);
    item->setData(kPortNameRole, QString::fromStdString(r.name));
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    const Qt::CheckState state = r.chosen ? Qt::Checked : Qt::Unchecked;
    // The check state is set on a new item, which has none yet, or when it differs, which avoids
    // needless itemChanged signals.
    if (item->data(Qt::CheckStateRole).isNull() || item->checkState() != state) item->setCheckState(state);
  }
  drawing_ = false;
}

}  // namespace ritmello::ui
