// SPDX-License-Identifier: GPL-3.0-or-later
// Screenshots of the JACK transport options for a look by eye (not a test):
// transport_shots <folder>. Writes the options off JACK, both unticked and
// both ticked, with the program's style sheet.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QTemporaryDir>
#include <cstdio>

#include "library/ProgramSettings.h"
#include "ui/main/Style.h"
#include "ui/main/TransportOptions.h"

using namespace ritmello;
using namespace ritmello::ui;

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: transport_shots <folder>\n");
    return 2;
  }
  ApplyStyleSheet(app);
  QTemporaryDir dir;
  library::Settings().Load(std::filesystem::path(dir.path().toStdString()) / "settings.txt");
  const QDir out(argv[1]);
  TransportOptions options;
  options.resize(560, 150);
  options.show();
  QApplication::processEvents();
  options.grab().save(out.filePath("transport-off.png"));
  options.findChild<QCheckBox*>("CheckTransportMaster")->click();
  options.findChild<QCheckBox*>("CheckTransportFollow")->click();
  QApplication::processEvents();
  options.grab().save(out.filePath("transport-on.png"));
  return 0;
}
