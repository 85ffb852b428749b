// SPDX-License-Identifier: GPL-3.0-or-later
// Screenshots of the monitor options for a look by eye (not a test):
// monitor_shots <folder>. Writes monitor_<place>.png with the drums to the
// PA and the click and the count-in to the ears, inside a frame named as the
// options panel, so that its style sheet applies.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFrame>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <cstdio>

#include "library/ProgramSettings.h"
#include "ui/main/MonitorOptions.h"
#include "ui/main/Style.h"

using namespace ritmello;
using namespace ritmello::ui;

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: monitor_shots <folder>\n");
    return 2;
  }
  ApplyStyleSheet(app);
  QTemporaryDir home;
  library::Settings().Load(std::filesystem::path(home.path().toStdString()) / "ritmello.conf");
  const QDir out(QString::fromLocal8Bit(argv[1]));
  struct Shot {
    const char* name;
    const char* place;
  };
  for (const Shot shot : {Shot{"jack", "JACK: Ritmello:monitor_1/2"}, Shot{"alsa", "channels 3/4"}, Shot{"stereo", ""}}) {
    QFrame panel;
    panel.setObjectName("PanelOptions");
    auto* layout = new QVBoxLayout(&panel);
    auto* options = new MonitorOptions(&panel);
    layout->addWidget(options);
    options->SetPlaceSource([place = std::string(shot.place)] { return place; });
    options->Check(engine::RouteOutput::Main, engine::RoutePart::Click)->setChecked(false);
    options->Check(engine::RouteOutput::Main, engine::RoutePart::CountIn)->setChecked(false);
    panel.resize(380, 170);
    panel.show();
    QApplication::processEvents();
    const QString file = out.filePath(QString("monitor_%1.png").arg(shot.name));
    if (!panel.grab().save(file)) return 1;
    std::printf("%s\n", file.toLocal8Bit().constData());
  }
  return 0;
}
