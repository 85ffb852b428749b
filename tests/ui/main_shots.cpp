// SPDX-License-Identifier: GPL-3.0-or-later
// Screenshots of the main window for a look by eye (not a test):
// main_shots <folder> [fullscreen]. Writes main_<w>x<h>_<state>.png for the
// sizes a musician uses, stopped and playing with a fill waiting, and prints
// the beat numerals' height. With "fullscreen" it shows the window full
// screen and waits, so that the whole screen can be taken from outside.
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>
#include <QList>
#include <cstdio>

#include "FakeBackend.h"
#include "engine/player/PlayerState.h"
#include "ui/main/AppGlobals.h"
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
  ps.BarBeat = 3;
  ps.BeatCount = 3;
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
  QList<QSize> sizes = {win.minimumSize(), {669, 541}, {800, 480}, {1280, 1024}, {480, 800},
                        {1920, 1080}};
  if (argc > 2) {  // sizes of one's own: WxH ...
    sizes.clear();
    for (int i = 2; i < argc; ++i) {
      const QStringList wh = QString::fromLatin1(argv[i]).split(QLatin1Char('x'));
      if (wh.size() == 2) sizes.append(QSize(wh[0].toInt(), wh[1].toInt()));
    }
  }
  for (const QSize& s : sizes) {
    for (int playing = 0; playing < 2; ++playing) {
      Stopped(backend, win);
      if (playing) Playing(backend, win);
      win.resize(s);
      Settle(win);
      const QString name = QStringLiteral("main_%1x%2_%3.png")
                               .arg(win.width())
                               .arg(win.height())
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
