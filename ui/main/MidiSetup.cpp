// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main/MidiSetup.h"

#include <QEvent>
#include <QHeaderView>
#include <QListWidgetItem>
#include <QTableWidgetItem>

#include <algorithm>

#include "engine/clock/ClockSender.h"
#include "engine/midi/MidiInput.h"
#include "library/CountIn.h"
#include "library/ProgramSettings.h"
#include "ui/main/ClockPorts.h"
#include "ui/main/MidiLink.h"
#include "ui_MidiSetup.h"

namespace ritmello::ui {

using midi::MidiAction;

namespace {

// The caption is a string view, so it is converted with an explicit length rather than read up to
// a terminator.
QString Caption(MidiAction a) { return QString::fromUtf8(midi::ActionCaption(a).data(),
                                                         static_cast<int>(midi::ActionCaption(a).size())); }

// The sender looks at the ports about twice a second.
constexpr int kClockPortsEveryMs = 500;
// Each clock line keeps its bare port name under this role, apart from its shown text with the
// "(connected)" suffix; notice lines keep an empty name.
constexpr int kClockNameRole = Qt::UserRole;

// One line of the clock port list; a line without a name is a notice.
struct ClockRow {
  // Empty means the row is a notice line, not a port.
  std::string name;
  // Listed in the stored clock port choice.
  bool chosen = false;
  // The sender reports the port as connected.
  bool open = false;
  QString notice;
};

// Connected wins over chosen: a port that is chosen and open shows "(connected)", one that is
// chosen but closed shows "(not connected)", and one that is neither shows its bare name.
QString ClockRowText(const ClockRow& r) {
  if (r.name.empty()) return r.notice;
  QString text = QString::fromStdString(r.name);
  if (r.open) return text + QStringLiteral("  (connected)");
  if (r.chosen) return text + QStringLiteral("  (not connected)");
  return text;
}

}  // namespace

// Needs a non-null parent, since the page filters its resizes. Each table row index equals the
// MidiAction value, so DrawMap, SelectedAction and OnLearned can convert between rows and controls
// directly. Both count-in combos feed one handler. The itemChanged handlers check drawing_, so the
// page's own redraws are not taken as user toggles.
FormMidiSetup::FormMidiSetup(MidiLink& link, QWidget* parent)
    : QFrame(parent), link_(link), ui_(std::make_unique<Ui::FormMidiSetup>()) {
  ui_->setupUi(this);
  setObjectName(QStringLiteral("PanelMidiSetup"));
  ui_->GridMidiMap->setRowCount(midi::kActionCount);
  for (int i = 0; i < midi::kActionCount; ++i) {
    ui_->GridMidiMap->setItem(i, 0, new QTableWidgetItem(Caption(static_cast<MidiAction>(i))));
    ui_->GridMidiMap->setItem(i, 1, new QTableWidgetItem);
  }
  ui_->GridMidiMap->resizeColumnToContents(0);
  ui_->GridMidiMap->verticalHeader()->setDefaultSectionSize(24);
  // The page covers the whole window and follows its size.
  parent->installEventFilter(this);
  connect(ui_->GridMidiMap, &QTableWidget::currentCellChanged, this,
          [this](int row) { GridMidiMapSelect(row); });
  connect(ui_->ButtonMidiLearn, &QPushButton::clicked, this, &FormMidiSetup::ButtonMidiLearnClick);
  connect(ui_->ButtonMidiClear, &QPushButton::clicked, this, &FormMidiSetup::ButtonMidiClearClick);
  connect(ui_->ButtonMidiDefaults, &QPushButton::clicked, this,
          &FormMidiSetup::ButtonMidiDefaultsClick);
  connect(ui_->ButtonCloseMidi, &QPushButton::clicked, this, &FormMidiSetup::Close);
  connect(ui_->ComboCountIn, &QComboBox::currentIndexChanged, this,
          &FormMidiSetup::ComboCountInChange);
  connect(ui_->ComboCountInSound, &QComboBox::currentIndexChanged, this,
          &FormMidiSetup::ComboCountInChange);
  connect(ui_->ListMidiPorts, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
    if (!drawing_) OnPortToggled(item->text(), item->checkState() == Qt::Checked);
  });
  connect(ui_->ListClockPorts, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
    const QString name = item->data(kClockNameRole).toString();
    if (!drawing_ && !name.isEmpty()) {
      OnClockPortToggled(name.toStdString(), item->checkState() == Qt::Checked);
    }
  });
  clockTimer_.setInterval(kClockPortsEveryMs);
  connect(&clockTimer_, &QTimer::timeout, this, &FormMidiSetup::DrawClockPorts);
  connect(&link_, &MidiLink::learned, this, &FormMidiSetup::OnLearned);
  connect(&link_, &MidiLink::portsChanged, this, &FormMidiSetup::DrawPorts);
  hide();
}

FormMidiSetup::~FormMidiSetup() = default;

// Keeps the page sized to the parent's whole rectangle on every parent resize; the event still
// goes on to the parent.
bool FormMidiSetup::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) {
    setGeometry(parentWidget()->rect());
  }
  return QFrame::eventFilter(watched, event);
}

// The clock port list is polled only while the page is visible.
void FormMidiSetup::showEvent(QShowEvent* event) {
  clockTimer_.start();
  QFrame::showEvent(event);
}

void FormMidiSetup::hideEvent(QHideEvent* event) {
  clockTimer_.stop();
  QFrame::hideEvent(event);
}

// drawing_ is held while the combos are set, so ComboCountInChange does not store and save the
// values it is only showing. The stored bar count is used directly as the combo index.
void FormMidiSetup::Open() {
  drawing_ = true;
  const library::CountInSettings c = library::LoadCountIn(MidiLink::Settings());
  ui_->ComboCountIn->setCurrentIndex(c.bars);
  ui_->ComboCountInSound->setCurrentIndex(c.spoken ? 1 : 0);
  drawing_ = false;
  DrawMap();
  DrawPorts();
  DrawClockPorts();
  show();
  raise();
}

// A waiting learn is cancelled so that a later press plays its control instead of being mapped.
void FormMidiSetup::Close() {
  link_.Control().CancelLearn();
  hide();
  if (Closed) Closed();
}

void FormMidiSetup::DrawMap() {
  for (int i = 0; i < midi::kActionCount; ++i) {
    const midi::MidiTrigger& t = link_.Control().Map().Trigger(static_cast<MidiAction>(i));
    ui_->GridMidiMap->item(i, 1)->setText(QString::fromStdString(midi::DescribeTrigger(t)));
  }
}

// Rebuilt from scratch: a port is ticked unless it is in the disabled set. When there is no input,
// or no ports, a placeholder line is shown instead.
void FormMidiSetup::DrawPorts() {
  drawing_ = true;
  ui_->ListMidiPorts->clear();
  if (midi::MidiInput* input = link_.Input()) {
    for (const midi::MidiPortInfo& p : input->Ports()) {
      auto* item = new QListWidgetItem(QString::fromStdString(p.name), ui_->ListMidiPorts);
      item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
      item->setCheckState(input->DisabledPorts().contains(p.name) ? Qt::Unchecked : Qt::Checked);
    }
    if (input->Ports().empty()) ui_->ListMidiPorts->addItem(QStringLiteral("(no MIDI input found)"));
  } else {
    ui_->ListMidiPorts->addItem(QStringLiteral("(MIDI input not started)"));
  }
  drawing_ = false;
}

// The choice is read from the settings, not from the sender. Example: the sender sees B (open) and
// A, and the settings choose B and C; the list reads A, "B (connected)", "C (not connected)",
// sorted by name.
void FormMidiSetup::DrawClockPorts() {
  std::vector<ClockRow> rows;
  if (ClockPorts* sender = link_.ClockOut()) {
    // The settings hold the choice: the sender's own list follows it only
    // at its next look.
    const std::vector<std::string> chosen = clock::ReadClockPorts(MidiLink::Settings());
    const auto isChosen = [&](const std::string& n) {
      return std::find(chosen.begin(), chosen.end(), n) != chosen.end();
    };
    for (const clock::ClockPortInfo& p : sender->Ports()) {
      if (!p.name.empty()) rows.push_back({p.name, isChosen(p.name), p.open, {}});
    }
    // A chosen port that is away stays on the list, ticked.
    for (const std::string& n : chosen) {
      if (std::none_of(rows.begin(), rows.end(), [&](const ClockRow& r) { return r.name == n; })) {
        rows.push_back({n, true, false, {}});
      }
    }
    std::sort(rows.begin(), rows.end(), [](const ClockRow& a, const ClockRow& b) { return a.name < b.name; });
    if (rows.empty()) rows.push_back({{}, false, false, QStringLiteral("(no MIDI output found)")});
  } else {
    rows.push_back({{}, false, false, QStringLiteral("(MIDI clock out not started)")});
  }
  // Lines are changed in place: a port coming or going does not make the
  // list jump, and a click being handled keeps its line.
  drawing_ = true;
  QListWidget* list = ui_->ListClockPorts;
  while (list->count() > static_cast<int>(rows.size())) delete list->takeItem(list->count() - 1);
  for (size_t i = 0; i < rows.size(); ++i) {
    const ClockRow& r = rows[i];
    QListWidgetItem* item = list->item(static_cast<int>(i));
    if (item == nullptr) item = new QListWidgetItem(list);
    const QString text = ClockRowText(r);
    // Text and check state are written only when they differ, so an unchanged poll leaves the
    // items untouched.
    if (item->text() != text) item->setText(text);
    item->setData(kClockNameRole, QString::fromStdString(r.name));
    if (r.name.empty()) {
      item->setFlags(Qt::ItemIsEnabled);
      // Clearing the check state role removes the check box from a notice line.
      item->setData(Qt::CheckStateRole, QVariant());
    } else {
      item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
      const Qt::CheckState state = r.chosen ? Qt::Checked : Qt::Unchecked;
      // A missing check state still reads as Unchecked, so without the isNull test a line that
      // turns from a notice into an unchosen port would get no check box.
      if (item->data(Qt::CheckStateRole).isNull() || item->checkState() != state) item->setCheckState(state);
    }
  }
  drawing_ = false;
}

// Does nothing without a sender. Adds the name only if absent and removes it only if present, so
// the stored list has no duplicates. The list goes to the settings and to the sender, then the
// file is saved and the list redrawn.
void FormMidiSetup::OnClockPortToggled(const std::string& name, bool chosen) {
  ClockPorts* sender = link_.ClockOut();
  if (sender == nullptr) return;
  library::ProgramSettings& settings = MidiLink::Settings();
  std::vector<std::string> names = clock::ReadClockPorts(settings);
  const auto at = std::find(names.begin(), names.end(), name);
  if (chosen && at == names.end()) names.push_back(name);
  if (!chosen && at != names.end()) names.erase(at);
  clock::WriteClockPorts(settings, names);
  sender->SetPorts(std::move(names));
  link_.SaveSettings();
  DrawClockPorts();
}

std::optional<MidiAction> FormMidiSetup::SelectedAction() const {
  const int row = ui_->GridMidiMap->currentRow();
  // No current row reads as -1 and gives no action.
  if (row < 0 || row >= midi::kActionCount) return std::nullopt;
  return static_cast<MidiAction>(row);
}

void FormMidiSetup::GridMidiMapSelect(int row) {
  // -1 arrives when the table is left without a current cell; a waiting learn survives that.
  if (row < 0) return;
  // Choosing another control ends a learn that was waiting.
  if (link_.Control().Learning()) {
    link_.Control().CancelLearn();
    ui_->LabelMidiStatus->setText(QStringLiteral("Learn cancelled."));
  }
}

void FormMidiSetup::ButtonMidiLearnClick() {
  const auto action = SelectedAction();
  if (!action) {
    ui_->LabelMidiStatus->setText(QStringLiteral("Choose a control first."));
    return;
  }
  // The any-channel check box is read at the moment learn starts; ticking it later does not change
  // a learn already waiting.
  link_.Control().StartLearn(*action, ui_->CheckMidiAnyChannel->isChecked());
  ui_->LabelMidiStatus->setText(
      QStringLiteral("Press the pedal, key or button for %1 ...").arg(Caption(*action)));
}

void FormMidiSetup::OnLearned(MidiAction action, std::optional<MidiAction> displaced) {
  DrawMap();
  // Column 1 of the learned control's row is selected. GridMidiMapSelect then finds no learn
  // waiting, since the learn has already ended, so the status set below is kept.
  ui_->GridMidiMap->setCurrentCell(static_cast<int>(action), 1);
  QString text = QStringLiteral("%1: %2.").arg(
      Caption(action),
      QString::fromStdString(midi::DescribeTrigger(link_.Control().Map().Trigger(action))));
  if (displaced) {
    text += QStringLiteral(" It was on %1, which is now unassigned.").arg(Caption(*displaced));
  }
  ui_->LabelMidiStatus->setText(text);
}

void FormMidiSetup::ButtonMidiClearClick() {
  const auto action = SelectedAction();
  if (!action) return;
  // A waiting learn is cancelled before the clear, so no press can refill the control right after
  // it.
  link_.Control().CancelLearn();
  link_.Control().Map().Clear(*action);
  link_.SaveSettings();
  DrawMap();
  ui_->LabelMidiStatus->setText(QStringLiteral("%1: unassigned.").arg(Caption(*action)));
}

void FormMidiSetup::ButtonMidiDefaultsClick() {
  link_.Control().CancelLearn();
  // The learn is cancelled, the whole map is replaced and saved, then every row is redrawn.
  link_.Control().Map().ResetToDefaults();
  link_.SaveSettings();
  DrawMap();
  ui_->LabelMidiStatus->setText(QStringLiteral("The shipped mapping is back."));
}

void FormMidiSetup::OnPortToggled(const QString& name, bool enabled) {
  midi::MidiInput* input = link_.Input();
  if (input == nullptr) return;
  // Works on a copy of the disabled set, then hands it back. The ports are refreshed at once, not
  // at the next poll, and the choice is saved.
  std::set<std::string> off = input->DisabledPorts();
  if (enabled) {
    off.erase(name.toStdString());
  } else {
    off.insert(name.toStdString());
  }
  input->SetDisabledPorts(std::move(off));
  link_.RefreshPorts();
  link_.SaveSettings();
}

void FormMidiSetup::ComboCountInChange() {
  // Ignored while Open fills the combos.
  if (drawing_) return;
  library::CountInSettings c;
  c.bars = ui_->ComboCountIn->currentIndex();
  // Combo index 1 means the spoken count-in; any other index means not spoken.
  c.spoken = ui_->ComboCountInSound->currentIndex() == 1;
  library::StoreCountIn(MidiLink::Settings(), c);
  link_.SaveSettings();
  if (CountInChanged) CountInChanged(c);
}

// The status line as shown.
QString FormMidiSetup::StatusText() const { return ui_->LabelMidiStatus->text(); }

}  // namespace ritmello::ui
