// SPDX-License-Identifier: GPL-3.0-or-later
// Screenshots of the main window for a look by eye (not a test):
// main_shots <folder> [fullscreen]. Writes main_<w>x<h>_<state>.png for the
// sizes a musician uses, stopped and playing with a fill waiting, and prints
// the beat numerals' height. With "fullscreen" it shows the window full
// screen and waits, so that the whole screen can be taken from outside.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QList>
#include <cstdio>

#include "FakeBackend.h"
#include "engine/player/PlayerState.h"
#include "ui/main/AppGlobals.h"
#include "ui/main/ExtraFilePanel.h"
#include "ui/main/MainW.h"
#include "ui/main/StageDisplay.h"
#include "ui/main/Style.h"

using namespace ritmello;
using namespace ritmello::ui;

namespace {

// STANDARD plays; FILL TO VAR and PERCS are pressed and wait for the next
// boundary, and a style chosen in the browser waits for the pattern end.
void Playing(test::FakeBackend& backend, FormMain& win) {
  auto& ps = engine::PlayerState;
  backend.activity = 1;
  ps.ChannelOn[0] = true;
  win.ButtonFill2MouseDown();
  win.ButtonPercMouseDown();
  engine::PublishHeardBeat(3, 3);
  ps.BeatFlash = true;
  backend.nextStyle = "Bossa Nova";
}

void Stopped(test::FakeBackend& backend, FormMain& win) {
  engine::ResetPlayerState();
  engine::PlayerState.Bpm = 120;
  engine::PlayerState.PatternBeats = 4;
  backend.activity = 0;
  backend.nextStyle.clear();
  win.DrawFixedLed();
  win.MetronomeConfig(false);
}

void Settle(FormMain& win) {
  for (int i = 0; i < 3; ++i) {
    QApplication::processEvents();
    win.Timer1Timer();
    win.TimerCtrlsTimer();
  }
  QApplication::processEvents();
}

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir home;
  qputenv("HOME", home.path().toUtf8());
  QApplication app(argc, argv);
  ApplyStyleSheet(app);
  const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath());
  const bool fullScreen = argc > 2 && QString::fromLatin1(argv[2]) == QLatin1String("fullscreen");
  test::FakeBackend backend;
  FormMain win(backend);
  win.ShowStyleName("Pop Ballad 1");
  ConfirmExit = false;
  if (fullScreen) {
    Stopped(backend, win);
    Playing(backend, win);
    win.show();
    win.ToggleFullScreen();
    QTimer::singleShot(1500, [&] {
      Settle(win);
      std::printf("full screen %dx%d, stage %s, numerals %d px\n", win.width(), win.height(),
                  win.Stage()->isVisible() ? "shown" : "hidden", win.Stage()->NumeralHeight());
      std::fflush(stdout);
    });
    QTimer::singleShot(6000, &app, &QApplication::quit);
    return QApplication::exec();
  }
  win.show();
  // Sizes of one's own: WxH, or WxH+chart for the window with a chart shown
  // full size, WxH+box with it reduced to its box.
  QStringList sizes = {QStringLiteral("%1x%2").arg(win.minimumWidth()).arg(win.minimumHeight()),
                       "669x541", "800x480", "1280x1024", "480x800", "1920x1080"};
  if (argc > 2) {
    sizes.clear();
    for (int i = 2; i < argc; ++i) sizes << QString::fromLatin1(argv[i]);
  }
  const QString chart = home.filePath("chart.txt");
  {
    QFile f(chart);
    if (f.open(QIODevice::WriteOnly)) {
      f.write("AUTUMN LEAVES\n\n| Cm7   | F7    | Bbmaj7 | Ebmaj7 |\n| Am7b5 | D7    | Gm     | Gm     |\n"
              "| Cm7   | F7    | Bbmaj7 | Ebmaj7 |\n| Am7b5 | D7    | Gm     | Gm     |\n");
    }
  }
  for (const QString& arg : sizes) {
    const QString wh = arg.section('+', 0, 0);
    const QString mode = arg.section('+', 1, 1);
    const QSize s(wh.section('x', 0, 0).toInt(), wh.section('x', 1, 1).toInt());
    for (int playing = 0; playing < 2; ++playing) {
      Stopped(backend, win);
      if (playing) Playing(backend, win);
      win.resize(s);
      Settle(win);
      win.RequestExtraFile(mode.isEmpty() ? std::string() : chart.toStdString());
      Settle(win);
      if (mode == QLatin1String("box") && !win.PanelExtraFile()->ExtraReduced()) {
        win.PanelExtraFile()->ImageFullSCrClick();
        Settle(win);
      }
      win.PanelExtraFile()->TimerWebTimer();
      Settle(win);
      const QString name = QStringLiteral("main_%1x%2%3_%4.png")
                               .arg(win.width())
                               .arg(win.height())
                               .arg(mode.isEmpty() ? QString() : QLatin1Char('_') + mode)
                               .arg(playing ? QStringLiteral("fillwaiting")
                                            : QStringLiteral("stopped"));
      win.grab().save(out.filePath(name));
      std::printf("%s: stage %s %dx%d, numerals %d px\n", qPrintable(name),
                  win.Stage()->isVisible() ? "shown" : "hidden", win.Stage()->width(),
                  win.Stage()->height(), win.Stage()->NumeralHeight());
    }
  }
  return 0;
}
