// SPDX-License-Identifier: GPL-3.0-or-later
// Program entry: the application title, the loading window, and after its
// timer the main window and the secondary windows.
#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <memory>

#include "engine/clock/ClockSender.h"
#include "engine/drumsout/DrumsSender.h"
#include "engine/output/MonitorRoutes.h"
#include "library/Messages.h"
#include "library/ProgramSettings.h"
#include "services/log/DiagnosticLog.h"
#include "ui/main/AppGlobals.h"
#include "ui/main/ClockPorts.h"
#include "ui/main/DrumsOutOptions.h"
#include "ui/main/EngineBackend.h"
#include "ui/main/Loadscreen.h"
#include "ui/main/MainW.h"
#include "ui/main/MidiLink.h"
#include "ui/main/OptionsPanel.h"
#include "ui/main/QtMessages.h"
#include "ui/main/Style.h"
#include "ui/windows/BigDisplay.h"
#include "ui/windows/DrumEditDisplay.h"
#include "ui/windows/UnitInfo.h"

namespace {

// --help and --version answer on the terminal before any window (or display
// connection) exists; every other argument is left to Qt.
void AnswerCommandLine(int argc, char** argv) {
  using namespace ritmello;
  QCoreApplication probe(argc, argv);
  QCoreApplication::setApplicationName(QString::fromLatin1(ui::kAppTitle));
  QCoreApplication::setApplicationVersion(QString::fromLatin1(ui::kVersionText));
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral(
      "Drum accompaniment player and metronome. Options and user banks are kept in "
      "Documents/Ritmello of your home folder."));
  parser.addHelpOption();
  parser.addVersionOption();
  parser.parse(QCoreApplication::arguments());
  if (parser.isSet(QStringLiteral("version"))) parser.showVersion();  // both exit
  if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"))) parser.showHelp();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace ritmello;
  AnswerCommandLine(argc, argv);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QString::fromLatin1(ui::kAppTitle));
  QApplication::setApplicationDisplayName(QString::fromLatin1(ui::kAppTitle));
  // The loading window goes away while the main window opens; only the main
  // window's close ends the program.
  QApplication::setQuitOnLastWindowClosed(false);
  Log("Begin start");
  ui::ApplyStyleSheet(app);

  ui::QtMessageSink messages;
  library::SetMessageSink(&messages);
  ui::EngineBackend backend;
  // MIDI clock out on the ports chosen in the settings file (midiclock.ports).
  library::ProgramSettings& settings = library::Settings();
  if (settings.Path().empty()) settings.Load(library::DefaultProgramSettingsPath());
  // What the main output and the monitor carry, before any output opens.
  engine::ApplyStoredMonitorRoutes();
  clock::ClockSender clockOut;
  clockOut.SetPorts(clock::ReadClockPorts(settings));
  ui::ClockSenderPorts clockPorts(clockOut);  // the MIDI page chooses them
  // The drums as MIDI out, as the settings file has it (drumsout.*); the
  // options' DrumsOutOptions changes it through drumsOutLink.
  drumsout::DrumsSender drumsOut;
  drumsOut.Apply(drumsout::ReadDrumsOut(settings));
  ui::DrumsSenderLink drumsOutLink(drumsOut);
  std::unique_ptr<ui::FormMain> mainWindow;
  std::unique_ptr<ui::FormDisplay> browser;
  std::unique_ptr<ui::FormEditDrum> drumParts;
  std::unique_ptr<ui::FormInfo> info;
  std::unique_ptr<ui::FormLoad> loading;
  loading = std::make_unique<ui::FormLoad>([&] {
    mainWindow = std::make_unique<ui::FormMain>(backend);
    mainWindow->Midi().SetClockPorts(&clockPorts);
    mainWindow->PanelOptions()->SetDrumsOut(drumsOutLink, settings);
    LogTagged("TFormMain", "created");
    browser = std::make_unique<ui::FormDisplay>(*mainWindow);
    drumParts = std::make_unique<ui::FormEditDrum>(*mainWindow);
    info = std::make_unique<ui::FormInfo>(*mainWindow, QString::fromLatin1(ui::kVersionText));
    mainWindow->SetSecondaryWindows(browser.get(), drumParts.get(), info.get());
    mainWindow->StartMidi();
    mainWindow->show();
    loading->hide();
  });
  loading->show();
  const int rc = QApplication::exec();
  if (mainWindow) mainWindow->SetSecondaryWindows(nullptr, nullptr, nullptr);
  browser.reset();
  drumParts.reset();
  info.reset();
  mainWindow.reset();
  library::SetMessageSink(nullptr);
  return rc;
}
