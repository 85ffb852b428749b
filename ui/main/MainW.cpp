// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's lifecycle: creation, show, the one-shot initialisation
// timer, the exit confirmation and the close.
#include "ui/main/MainW.h"
#include "ui/main/SongBook.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFrame>
#include <QKeyEvent>
#include <QLayout>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

#include "services/lang/UnitLang.h"
#include "services/log/DiagnosticLog.h"
#include "ui/main/AppGlobals.h"
#include "ui/main/OptionsPanel.h"
#include "ui/main/Overlay.h"
#include "ui/windows/BigDisplay.h"
#include "ui/windows/DrumEditDisplay.h"
#include "ui/windows/UnitInfo.h"
#include "ui_MainW.h"

namespace ritmello::ui {

// Construction order matters: BuildPanels makes panelOptions_, which BuildSongs connects to, and
// ResumeSongs runs after FormCreate has loaded the library and applied the first style, so a
// set-list song reopened here replaces that style.
FormMain::FormMain(Backend& backend, QWidget* parent)
    : QWidget(parent), backend_(backend), ui_(std::make_unique<Ui::FormMain>()) {
  ui_->setupUi(this);
  // The window may be made narrower than its controls' captions: the layout
  // rules, not the captions, decide the sizes.
  layout()->setSizeConstraint(QLayout::SetNoConstraint);
  for (QWidget* row : {ui_->LayoutCupper, ui_->LayoutCBottom}) {
    // Each direct button of the two control rows gets an Ignored horizontal policy and a minimum
    // width of 1. The layout can then squeeze it below its caption's width, while the vertical
    // policy stays as it was.
    for (QPushButton* b : row->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly)) {
      b->setMinimumWidth(1);
      b->setSizePolicy(QSizePolicy::Ignored, b->sizePolicy().verticalPolicy());
    }
  }
  ui_->labelwindowscaption1->setMinimumWidth(1);
  setMinimumSize(kMinWindowWidth, kMinWindowHeight);
  // Draw_DrumPartInfo hides this title while every part plays. Keeping its size when hidden stops
  // the labels around it from shifting each time it toggles.
  QSizePolicy keepPlace = ui_->LabelTitDPoff->sizePolicy();
  keepPlace.setRetainSizeWhenHidden(true);
  ui_->LabelTitDPoff->setSizePolicy(keepPlace);
  BuildOverlays();
  BuildKeyHints();
  BuildPanels();
  BuildStage();
  BuildOutputState();
  BuildMidi();
  BuildSongs();
  BuildExtraFilePanel();
  BuildPanelNotify();
  ConnectControls();
  ConnectBanks();
  SetupTimers();
  // From here the backend may post GUI updates to this window; Timer1Timer drains them on every
  // tick. The destructor withdraws the pointer.
  backend_.SetGuiUpdates(this);
  FormCreate();
  ResumeSongs();
}

// Withdrawn first, so the backend keeps no pointer to a window being destroyed.
FormMain::~FormMain() { backend_.SetGuiUpdates(nullptr); }

void FormMain::FormCreate() {
  setAttribute(Qt::WA_StyledBackground);
  services::SetLanguage("en");
  services::SetLanguage(services::UILanguage());
  INIZIALIZE_ALL();
  check_Upgrade();
}

void FormMain::INIZIALIZE_ALL() {
  const QString documents =
      QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  const QString dataFolder = QDir(documents).filePath(QStringLiteral("Ritmello"));
  QDir().mkpath(dataFolder);  // a failure is left to the file readers
  ConfirmExit = true;
  // The library is loaded before audio starts and before style 1, 0 is applied. ResumeSongs may
  // then replace that style with a set-list song's.
  backend_.LoadLibrary(std::filesystem::path(dataFolder.toStdString()));
  Log("Before initialize bass");
  backend_.InitAudio();
  Log("After initialize bass");
  backend_.ApplyStyle(1, 0);
  Log(" point 1");
  Log(" point 2");
}

void FormMain::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Only shows the program itself asks for run FormShow; spontaneous ones from the window system,
  // such as restoring a minimised window, do not.
  if (!event->spontaneous()) FormShow();
}

void FormMain::FormShow() {
  Log("Form show start");
  KEY_SKIP = false;
  ArrangeDisplayOs();
  // SetupTimers gave timerInit_ a 1000 ms interval, and TimerInitTimer stops it at once. So it
  // fires a single time, about a second after each show.
  timerInit_.start();
  Log("Form show finish");
}

void FormMain::TimerInitTimer() {
  timerInit_.stop();
  backend_.FillKitNames();
  AssignLanguages();
  backend_.Set_MidiVol(backend_.Volume());
  backend_.Set_Gain(backend_.Gain());
  Log("init midivol ok");
  // InitTimerDone makes the notices timer start only on the first run. Later shows still rerun the
  // rest of this method.
  if (!InitTimerDone) timerNotifies_.start();
  Log("timerinit ok");
  InitTimerDone = true;
}

void FormMain::AssignLanguages() {
  const std::pair<const char*, const std::string*> texts[] = {
      {"ButtonApply", &services::TextApplyOptions},
      {"LabelBPMevery", &services::TextBpmEvery},
      {"LabelBars", &services::TextBars},
      {"LabelOk", &services::TextOkAccept},
      {"LabelDontShowAgain", &services::TextDontShowAgain},
      {"LabelLater", &services::TextRemindLater},
      {"labelHomeExit", &services::TextHomeExit},
  };
  // The controls belong to the panels built into this window; a panel that
  // is not there yet is skipped.
  for (const auto& [name, text] : texts) {
    // setProperty goes through Qt's property system, so labels and buttons alike take the text.
    // Every child with the name gets it, however deep it lies.
    for (QObject* control : findChildren<QObject*>(QString::fromLatin1(name))) {
      control->setProperty("text", QString::fromStdString(*text));
    }
  }
}

// Closing may go ahead only when this returns true. A close request with the options open only
// closes them. With ConfirmExit set it shows the exit panel instead. ButtonExitClick clears the
// flag and closes again, and that second pass returns true.
bool FormMain::FormCloseQuery() {
  if (panelOptions_->isVisible()) {
    CloseOptions();
    return false;
  }
  if (ConfirmExit) {
    ResizePanelExtra(true);
    ShowPanelExit();
    return false;
  }
  return true;
}

void FormMain::closeEvent(QCloseEvent* event) {
  if (!FormCloseQuery()) {
    event->ignore();
    return;
  }
  event->accept();
  // Close-down comes before quit, so the backend stops while the window still exists.
  FormClose();
  QApplication::quit();
}

void FormMain::FormClose() {
  // closing_ makes a second call do nothing. The timers stop before Shutdown, so no tick calls
  // into a backend that is shutting down.
  if (closing_) return;
  closing_ = true;
  timer1_.stop();
  timerLed_.stop();
  timerCtrls_.stop();
  timerInit_.stop();
  timerNotifies_.stop();
  backend_.Shutdown();
}

void FormMain::ButtonExitClick() {
  // Without clearing ConfirmExit, this close() would only show the exit panel again.
  ConfirmExit = false;
  close();
}

void FormMain::ButtonCancelClick() { panelExit_->hide(); }

void FormMain::ShowPanelExit() {
  CenterPanels();
  panelExit_->show();
  panelExit_->raise();
}

void FormMain::BuildPanels() {
  panelExit_ = new QFrame(this);
  panelExit_->setObjectName(QStringLiteral("PanelExit"));
  panelExit_->setFixedSize(307, 194);
  auto* exitColumn = new QVBoxLayout(panelExit_);
  exitColumn->setContentsMargins(16, 16, 16, 16);
  exitColumn->setSpacing(12);
  auto* label = new QLabel(QStringLiteral("Confirm Exit from this program ?"), panelExit_);
  label->setObjectName(QStringLiteral("LabelExit"));
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  auto* exitButton = new QPushButton(QStringLiteral("EXIT PROGRAM"), panelExit_);
  exitButton->setObjectName(QStringLiteral("ButtonExit"));
  exitButton->setProperty("styleLookup", QStringLiteral("buttonstyleDanger"));
  auto* cancelButton = new QPushButton(QStringLiteral("Cancel"), panelExit_);
  cancelButton->setObjectName(QStringLiteral("ButtonCancel"));
  cancelButton->setProperty("styleLookup", QStringLiteral("buttonstylePanel"));
  for (QPushButton* b : {exitButton, cancelButton}) b->setFocusPolicy(Qt::NoFocus);
  exitColumn->addWidget(label);
  exitColumn->addWidget(exitButton);
  exitColumn->addWidget(cancelButton);
  connect(exitButton, &QPushButton::clicked, this, &FormMain::ButtonExitClick);
  connect(cancelButton, &QPushButton::clicked, this, &FormMain::ButtonCancelClick);
  panelExit_->hide();

  // The options panel lies over the controls, hidden until "Settings".
  panelOptions_ = new OptionsPanel(backend_, this);
}

void FormMain::CenterPanels() {
  // The position is recomputed at each opening, so the panels follow the current window size. The
  // options panel covers the full width from the top of LayoutMiddle to the window's bottom,
  // leaving the caption rows above it in view.
  panelExit_->move((width() - panelExit_->width()) / 2,
                   (height() - panelExit_->height()) / 2);
  const QWidget* middle = ui_->LayoutMiddle;
  panelOptions_->setGeometry(0, middle->y(), width(), height() - middle->y());
}

void FormMain::SetSecondaryWindows(FormDisplay* browser, FormEditDrum* drumParts,
                                   FormInfo* info) {
  browser_ = browser;
  drumParts_ = drumParts;
  info_ = info;
}

namespace {

void ShowInFront(QWidget* w) {
  // The secondary windows stay null until SetSecondaryWindows is called; until then the info and
  // drum-edit buttons do nothing.
  if (w == nullptr) return;
  w->show();
  w->raise();
  w->activateWindow();
}

}  // namespace

void FormMain::ButtonInfoClick() { ShowInFront(info_); }

void FormMain::ForwardKeyDown(QKeyEvent* event) {
  FormKeyDown(event->key(), event->text(), event->isAutoRepeat());
}

void FormMain::ActivateMain() {
  // A hidden main window is left hidden rather than brought forward.
  if (!isVisible()) return;
  raise();
  activateWindow();
}

void FormMain::OpenOptions() {
  CenterPanels();
  panelOptions_->OpenOptions();
}

void FormMain::CloseOptions() {
  // Closing the options re-arms the exit confirmation that ButtonExitClick may have cleared.
  ConfirmExit = true;
  panelOptions_->ButtonCloseOptClick();
}

void FormMain::OpenEditClick() { ShowInFront(drumParts_); }

void FormMain::LabelStyleNameClick() {
  if (browser_ != nullptr) browser_->OpenAtCurrentStyle();
}
}  // namespace ritmello::ui
