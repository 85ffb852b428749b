// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main/OptionsPanel.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QScrollBar>
#include <QWheelEvent>
#include <QStyledItemDelegate>

#include "ui/main/DrumsOutOptions.h"
#include "ui/main/MonitorOptions.h"
#include "ui/main/TransportOptions.h"
#include "ui_OptionsPanel.h"

namespace ritmello::ui {

namespace {

using Option = Backend::Option;

constexpr int kBufferLowest = 20;  // below the design's 100: 20 ms is offered
constexpr int kBufferStep = 10;
constexpr int kAccItems = 32;
constexpr int kStateRefreshMs = 500;

// A wheel turned over a band output's list box scrolls the panel, unless
// the box has the focus: these settings apply at once, and the drums'
// channel would otherwise change under the musician's hand on the way down.
class WheelToPanel : public QObject {
 public:
  WheelToPanel(QScrollBar* bar, QObject* parent) : QObject(parent), bar_(bar) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* box = qobject_cast<QComboBox*>(watched);
    if (event->type() != QEvent::Wheel || box == nullptr || box->hasFocus()) return false;
    QCoreApplication::sendEvent(bar_, event);
    return true;
  }

 private:
  QScrollBar* bar_;
};

}  // namespace

void OptionsPanel::GuardWheels() {
  if (!wheelGuard_) wheelGuard_ = new WheelToPanel(ui_->VertScrollBox1->verticalScrollBar(), this);
  for (QWidget* host : {ui_->MonitorOptionsBox, ui_->DrumsOutOptionsBox, ui_->TransportOptionsBox}) {
    for (QComboBox* combo : host->findChildren<QComboBox*>()) {
      combo->removeEventFilter(wheelGuard_);
      combo->installEventFilter(wheelGuard_);
    }
  }
}

OptionsPanel::OptionsPanel(Backend& backend, QWidget* parent)
    : QFrame(parent), backend_(backend), ui_(std::make_unique<Ui::PanelOptions>()) {
  ui_->setupUi(this);
  // List entries take the style sheet's size: large enough for a finger.
  for (QComboBox* combo : findChildren<QComboBox*>()) combo->setItemDelegate(new QStyledItemDelegate(combo));
  for (int i = 1; i <= kAccItems; ++i) {
    ui_->ComboAcc->addItem(QString::number(i));
    ui_->ComboBars->addItem(QString::number(i));
  }
  connect(ui_->TrackVol, &QSlider::valueChanged, this, &OptionsPanel::TrackVolChange);
  connect(ui_->TrackGain, &QSlider::valueChanged, this, &OptionsPanel::TrackGainChange);
  connect(ui_->TrackBuffer, &QSlider::valueChanged, this, &OptionsPanel::TrackBufferChange);
  connect(ui_->TrackEFX, &QSlider::valueChanged, this, &OptionsPanel::TrackEFXChange);
  connect(ui_->ButtonApply, &QPushButton::clicked, this, &OptionsPanel::ButtonApplyClick);
  connect(ui_->ButtonCloseOpt, &QPushButton::clicked, this, &OptionsPanel::ButtonCloseOptClick);
  connect(ui_->ButtonMidiSetup, &QPushButton::clicked, this, &OptionsPanel::midiSetupRequested);
  connect(ui_->ButtonSetListsOpen, &QPushButton::clicked, this, &OptionsPanel::setListsRequested);
  // The band outputs: what each output carries, applied and saved at once.
  ui_->MonitorOptionsBoxLayout->addWidget(new MonitorOptions(ui_->MonitorOptionsBox));
  ui_->TransportOptionsBoxLayout->addWidget(new TransportOptions(ui_->TransportOptionsBox));
  ui_->DrumsOutOptionsBox->hide();  // until the program hands its drums sender over
  GuardWheels();
  stateTimer_.setInterval(kStateRefreshMs);
  connect(&stateTimer_, &QTimer::timeout, this, &OptionsPanel::ShowOutputState);
  hide();
}

OptionsPanel::~OptionsPanel() = default;

void OptionsPanel::SetDrumsOut(DrumsOutLink& link, library::ProgramSettings& settings) {
  if (drumsOut_) return;
  drumsOut_ = new DrumsOutOptions(link, settings, ui_->DrumsOutOptionsBox);
  ui_->DrumsOutOptionsBoxLayout->addWidget(drumsOut_);
  ui_->DrumsOutOptionsBox->show();
  GuardWheels();
}

QString OptionsPanel::EffectsModeName(int mode) {
  switch (mode) {
    case 0: return QStringLiteral("No EFX");
    case 1: return QStringLiteral("Normal EFX");
    case 2: return QStringLiteral("Ultra EFX");
    default: return {};
  }
}

void OptionsPanel::OpenOptions() {
  ui_->TrackBuffer->setMinimum(kBufferLowest);
  show();
  raise();
  // A slider set to another value runs its handler; the sliders clamp, and
  // the stored values come clamped into the same ranges.
  ui_->TrackEFX->setValue(backend_.StoredOption(Option::EffectsMode));
  ui_->TrackBuffer->setValue(backend_.StoredOption(Option::BufferMs));
  ui_->TrackVol->setValue(backend_.StoredOption(Option::Volume));
  ui_->TrackGain->setValue(backend_.StoredOption(Option::Gain));
  ui_->ComboAcc->setCurrentIndex(backend_.StoredOption(Option::AccStepBpm) - 1);
  ui_->ComboBars->setCurrentIndex(backend_.StoredOption(Option::AccEveryBars) - 1);
  ui_->ComboVibration->setCurrentIndex(backend_.StoredOption(Option::VibrationLevel));
  ui_->CheckBoxSaveGallery->setChecked(backend_.StoredOption(Option::SaveToGallery) != 0);
  ShowValueLabels();
  Read_Audio_Device_Info();
  // Neither vibration nor a picture gallery exists on this platform.
  ui_->ComboVibration->hide();
  ui_->LabelVib->hide();
  ui_->CheckBoxSaveGallery->hide();
  ShowOutputState();
  stateTimer_.start();
}

void OptionsPanel::Read_Audio_Device_Info() {
  ui_->ComboAudio->clear();
  for (const std::string& name : backend_.OutputDeviceNames())
    ui_->ComboAudio->addItem(QString::fromStdString(name));
  // The chosen output by its name, wherever the list has it now; nothing
  // when it is away (the state line says so). Only a number stored: that
  // position.
  const std::string chosen = backend_.ChosenOutputName();
  const int stored = backend_.StoredOption(Option::OutputDevice);
  const QString name = QString::fromStdString(chosen);
  const int at = chosen.empty() ? (stored < ui_->ComboAudio->count() ? stored : -1)
                                : ui_->ComboAudio->findText(name, Qt::MatchExactly);
  ui_->ComboAudio->setCurrentIndex(at);
  ui_->ComboAudio->setPlaceholderText(at < 0 && !chosen.empty() ? name + QStringLiteral(" (not there)") : QString());
}

void OptionsPanel::ShowValueLabels() {
  ui_->LabelVol->setText(QString::number(ui_->TrackVol->value()));
  ui_->LabelGain->setText(QString::number(ui_->TrackGain->value()) + QStringLiteral(" %"));
  ui_->LabelBuffMs->setText(QString::number(ui_->TrackBuffer->value()) + QStringLiteral(" ms"));
  ui_->LabelEFXmode->setText(EffectsModeName(ui_->TrackEFX->value()));
}

void OptionsPanel::TrackVolChange(int value) {
  ui_->LabelVol->setText(QString::number(value));
  backend_.StoreOption(Option::Volume, value);
  backend_.Set_MidiVol(value);
}

void OptionsPanel::TrackGainChange(int value) {
  ui_->LabelGain->setText(QString::number(value) + QStringLiteral(" %"));
  backend_.StoreOption(Option::Gain, value);
  backend_.Set_Gain(value);
}

void OptionsPanel::TrackBufferChange(int value) {
  // Dragging gives any whole number; the buffer moves in steps of 10 ms.
  const int snapped = (value + kBufferStep / 2) / kBufferStep * kBufferStep;
  if (snapped != value && snapped >= ui_->TrackBuffer->minimum() &&
      snapped <= ui_->TrackBuffer->maximum()) {
    ui_->TrackBuffer->setValue(snapped);  // runs this handler again
    return;
  }
  ui_->LabelBuffMs->setText(QString::number(value) + QStringLiteral(" ms"));
}

void OptionsPanel::TrackEFXChange(int value) { ui_->LabelEFXmode->setText(EffectsModeName(value)); }

void OptionsPanel::ButtonApplyClick() {
  backend_.StoreOption(Option::EffectsMode, ui_->TrackEFX->value());
  const int bufferMs = ui_->TrackBuffer->value();
  backend_.StoreOption(Option::BufferMs, bufferMs);
  backend_.ApplyBufferMs(bufferMs);
  backend_.StoreOption(Option::AccStepBpm, ui_->ComboAcc->currentIndex() + 1);
  backend_.StoreOption(Option::AccEveryBars, ui_->ComboBars->currentIndex() + 1);
  backend_.StoreOption(Option::VibrationLevel, ui_->ComboVibration->currentIndex());
  backend_.StoreOption(Option::SaveToGallery, ui_->CheckBoxSaveGallery->isChecked() ? 1 : 0);
  // -1 when nothing is selected: the library's default device. The name is
  // what opens; nothing selected (the chosen output is away) keeps it.
  const int previousDevice = backend_.StoredOption(Option::OutputDevice);
  const std::string previousName = backend_.ChosenOutputName();
  const int device = ui_->ComboAudio->currentIndex();
  const std::string name = device >= 0 ? ui_->ComboAudio->currentText().toStdString() : std::string();
  backend_.StoreOption(Option::OutputDevice, device);
  if (!name.empty() && name != previousName) backend_.StoreChosenOutputName(name);
  backend_.SaveOptions();
  const bool changed = name.empty() || previousName.empty() ? device != previousDevice : name != previousName;
  // The same output chosen again opens it again when it is not playing (it
  // died, is away, or another plays in its place).
  if (changed || !backend_.OutputPlaysChosen()) backend_.ReopenOutput();
  stateTimer_.stop();
  hide();
}

void OptionsPanel::ButtonCloseOptClick() {
  stateTimer_.stop();
  hide();
}

void OptionsPanel::ShowOutputState() {
  // Whole, wrapped over as many lines as it needs.
  const QString problem = QString::fromStdString(backend_.OutputProblem());
  if (ui_->LabelOutputProblem->text() != problem) ui_->LabelOutputProblem->setText(problem);
  ui_->LabelOutputProblem->setVisible(!problem.isEmpty());
  ui_->LabelUnderruns->setText(QStringLiteral("Underruns: %1").arg(backend_.OutputUnderruns()));
}

}  // namespace ritmello::ui
