// SPDX-License-Identifier: GPL-3.0-or-later
// Screenshots of the set lists for a look by eye (not a test):
// setlist_shots <folder>. Writes the editor with a ten-song list, the stage
// with NOW / NEXT at 1280x800, 800x480 and full screen, a count-in, and a
// chart with its page controls.
#include <QApplication>
#include <QDir>
#include <QListWidget>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <fstream>

#include "FakeBackend.h"
#include "engine/player/PlayerState.h"
#include "library/Songs.h"
#include "library/StyleCatalogue.h"
#include "ui/main/AppGlobals.h"
#include "ui/main/MainW.h"
#include "ui/main/SetListPanel.h"
#include "ui/main/SongBook.h"
#include "ui/main/SongStrip.h"
#include "ui/main/StageDisplay.h"
#include "ui/main/Style.h"

using namespace ritmello;
using namespace ritmello::ui;

namespace {

// Each of the four rounds handles pending events and then calls the window's timer handlers
// directly, so redraws that depend on timers catch up without real timers running. The last
// processEvents handles what the final round posted.
void Settle(FormMain& win) {
  for (int i = 0; i < 4; ++i) {
    QApplication::processEvents();
    win.Timer1Timer();
    win.TimerLedTimer();
    win.TimerCtrlsTimer();
  }
  QApplication::processEvents();
}

// Setting activity to 1 makes the fake report playing. The beat fields are written straight into
// PlayerState for the stage to show.
void Playing(test::FakeBackend& backend) {
  auto& ps = engine::PlayerState;
  backend.activity = 1;
  ps.ChannelOn[0] = true;
  ps.BarBeat = 2;
  ps.BeatCount = 2;
  ps.Bpm = 132;
}

// Each row of styles holds a family, an index and a tempo. Count-in bars cycle 0, 1, 2, odd songs
// get an intro played once, and levels cycle 0, -1, -2, -3 dB. Only song 1 gets a note and the
// chart.
void WriteTenSongs(const QString& chart) {
  const char* names[] = {"Autumn Leaves", "Take Five", "Hey Jude", "Fly Me to the Moon",
                         "Ёлочка — Новогодняя", "Billie Jean", "Hotel California", "Valerie",
                         "Isn't She Lovely", "What a Wonderful World"};
  const int styles[][3] = {{3, 0, 132}, {3, 1, 170}, {5, 0, 74}, {3, 2, 120}, {1, 0, 100},
                           {10, 0, 117}, {2, 0, 75}, {1, 1, 110}, {1, 2, 119}, {5, 1, 82}};
  library::SetList l{"Wedding dinner", {}, ""};
  for (int i = 0; i < 10; ++i) {
    library::Song s;
    s.name = names[i];
    s.style.family = styles[i][0];
    s.style.index = styles[i][1];
    s.tempo = styles[i][2];
    s.countIn.bars = i % 3;
    s.intro = i % 2 ? library::SongIntro::Once : library::SongIntro::None;
    s.levelDb = -(i % 4);
    s.note = i == 1 ? "Key Ebm, 5/4, drums start" : "";
    if (i == 1) s.chart = chart.toStdString();
    l.songs.push_back(s);
  }
  library::SaveSetList(library::DefaultSetListFolder(), l, nullptr);
  // A second list, holding songs 2 and 0 in that order, so the book contains more than one set
  // list.
  library::SetList first{"First set", {l.songs[2], l.songs[0]}, ""};
  library::SaveSetList(library::DefaultSetListFolder(), first, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  // These variables are set before QApplication is built, so the settings and set lists go into
  // the temporary folder, which is removed when home goes out of scope.
  QTemporaryDir home;
  qputenv("HOME", home.path().toUtf8());
  qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
  qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
  QApplication app(argc, argv);
  ApplyStyleSheet(app);
  library::LoadCatalogue();
  const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath());
  const QString chart = home.path() + "/take-five.txt";
  {
    std::ofstream c(chart.toStdString());
    c << "TAKE FIVE  (Ebm, 5/4)\n\n";
    // Sixty bars, enough text for the chart shots and the second page shown through ChartPage(+1).
    for (int i = 1; i <= 60; ++i) c << "Bar " << i << ":  Ebm7   Bbm7   |  Ebm7   Bbm7\n";
  }
  WriteTenSongs(chart);

  test::FakeBackend backend;
  FormMain win(backend);
  ConfirmExit = false;
  win.show();
  auto shot = [&](const QString& name) {
    Settle(win);
    win.grab().save(out.filePath(name));
    std::printf("%s: %dx%d strip %s %dx%d now %d px next %d px, stage %dx%d\n", qPrintable(name), win.width(),
                win.height(), win.Strip()->isVisible() ? "shown" : "hidden", win.Strip()->width(),
                win.Strip()->height(), win.Strip()->NowPixels(), win.Strip()->NextPixels(), win.Stage()->width(),
                win.Stage()->height());
  };

  win.resize(1280, 800);
  // The order of the lists is not fixed, so the index is chosen by checking the first list's name;
  // otherwise index 1 is assumed.
  const int wedding = win.Songs().Lists()[0].name == "Wedding dinner" ? 0 : 1;
  win.Songs().Choose(wedding, 0);
  win.OpenSetLists();
  win.SetListEditor()->SelectSong(1);
  shot(QStringLiteral("editor_1280x800_ten_songs.png"));
  win.resize(800, 480);
  shot(QStringLiteral("editor_800x480_ten_songs.png"));
  win.resize(1280, 800);
  win.SetListEditor()->PlayList();
  win.SetListEditor()->Close();
  win.SongStep(+1);
  win.SongStep(+1);
  engine::PlayerState.Bpm = 74;
  shot(QStringLiteral("stage_1280x800_stopped.png"));
  Playing(backend);
  shot(QStringLiteral("stage_1280x800_playing.png"));
  // A nonzero countInBeat, together with activity 1, gives the count-in shots. Both are cleared
  // afterwards so the next shot shows the stage stopped.
  backend.countInBeat = 2;
  shot(QStringLiteral("stage_1280x800_countin.png"));
  backend.countInBeat = 0;
  backend.activity = 0;
  win.resize(800, 480);
  shot(QStringLiteral("stage_800x480_stopped.png"));
  backend.countInBeat = 3;
  backend.activity = 1;
  shot(QStringLiteral("stage_800x480_countin.png"));
  backend.countInBeat = 0;
  backend.activity = 0;
  win.SongStep(-1);
  win.SongStep(-1);  // Take Five: its chart
  win.resize(1280, 800);
  // The chart shots run from the event loop 300 ms after exec starts, not in a straight line
  // before it.
  QTimer::singleShot(300, [&] {
    shot(QStringLiteral("chart_1280x800.png"));
    win.ChartPage(+1);
    shot(QStringLiteral("chart_1280x800_page2.png"));
    // Clearing the request means the full-screen shot is taken with no extra file asked for.
    win.ExtraFileRequest.clear();
    Settle(win);
    win.ToggleFullScreen();
    // Playing is applied again because activity was set to 0 before the chart shots. quit then
    // ends exec, and main returns exec's result.
    QTimer::singleShot(1000, [&] {
      Playing(backend);
      shot(QStringLiteral("stage_fullscreen.png"));
      app.quit();
    });
  });
  return QApplication::exec();
}
