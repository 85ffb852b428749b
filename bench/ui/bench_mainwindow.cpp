// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up from the loading window's timer to the main window shown with the
// first style loaded (target: under 400 ms), and the three display timers'
// share of one core while a style plays (target: under 2 %).
//
// Runs on the offscreen platform with a temporary data folder on device 0.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

#include "engine/player/Player.h"
#include "library/AppSettings.h"
#include "ui/main/AppGlobals.h"
#include "ui/main/EngineBackend.h"
#include "ui/main/MainW.h"
#include "ui/main/Style.h"

using namespace ritmello;

namespace {

void WriteOptions(const QString& home) {
  QDir().mkpath(home + "/Documents/Ritmello");
  library::OptionsValues options;
  options.OutputDevice = 0;
  const auto image = library::EncodeOptions(options);
  QFile f(home + "/Documents/Ritmello/rlopt.ini");
  if (f.open(QIODevice::WriteOnly)) {
    f.write(reinterpret_cast<const char*>(image.data()), static_cast<qint64>(image.size()));
  }
}

void CloseWindow(std::unique_ptr<ui::FormMain>& win) {
  ui::ConfirmExit = false;
  win->close();
  win.reset();
}

void BM_StartUpToFirstStyle(benchmark::State& state) {
  for (auto _ : state) {
    ui::EngineBackend backend;
    auto win = std::make_unique<ui::FormMain>(backend);
    win->show();
    QApplication::processEvents();
    benchmark::DoNotOptimize(engine::StreamActivity());
    state.PauseTiming();
    CloseWindow(win);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_StartUpToFirstStyle)->Unit(benchmark::kMillisecond)->Iterations(5);

// One second of the timers' work at their own rates: 1000/75 flash ticks,
// 1000/150 flash ends, 10 control ticks. The time per iteration divided by
// one second is the share of one core.
void BM_TimersPerSecondWhilePlaying(benchmark::State& state) {
  ui::EngineBackend backend;
  auto win = std::make_unique<ui::FormMain>(backend);
  win->show();
  QApplication::processEvents();
  for (QTimer* t : {&win->Timer1(), &win->TimerLed(), &win->TimerCtrls()}) t->stop();
  win->ButtonStartMouseDown();
  for (auto _ : state) {
    for (int i = 0; i < 14; ++i) {
      engine::PlayerState.BeatFlash = true;
      win->Timer1Timer();
      if (i % 2 == 0) win->TimerLedTimer();
      if (i < 10) win->TimerCtrlsTimer();
    }
    QApplication::processEvents();  // the repaints the timers caused
  }
  win->ButtonStartMouseDown();
  CloseWindow(win);
}
BENCHMARK(BM_TimersPerSecondWhilePlaying)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir home;
  qputenv("HOME", home.path().toUtf8());
  WriteOptions(home.path());
  QApplication app(argc, argv);
  ui::ApplyStyleSheet(app);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
