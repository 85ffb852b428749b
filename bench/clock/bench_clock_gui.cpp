// SPDX-License-Identifier: GPL-3.0-or-later
// MIDI clock jitter while the GUI is busy: the real main window, with the
// real engine, plays the 120 BPM metronome style on a JACK dummy server of
// its own with the MIDI clock sent to a follower client, while the style
// browser is opened (a click on a family button of the main window) and
// closed (a click on the browser's exit panel) over and over with the Qt
// event loop running. The follower records the clock with JACK frame times
// and the onsets of the sound; each clock is compared with its ideal frame
// on the audio clock (ClockJitter.h). Also prints how many browser cycles
// ran and the GUI thread's longest stall (the lateness of a 5 ms timer).
// Not run by ctest.
//
//   bench_clock_gui [seconds = 300] [period = 256] [browser interval ms = 150]
//
// An interval of 0 leaves the browser closed: the same run with the GUI idle.
//
// Runs on the offscreen platform when no display is set; under Xvfb with
// `xvfb-run -a bench_clock_gui`.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/clock/ClockJitter.h"
#include "engine/clock/ClockSender.h"
#include "engine/player/Player.h"
#include "library/AppSettings.h"
#include "ui/main/AppGlobals.h"
#include "ui/main/ClockPorts.h"
#include "ui/main/EngineBackend.h"
#include "ui/main/MainW.h"
#include "ui/main/MidiLink.h"
#include "ui/main/Style.h"
#include "ui/windows/BigDisplay.h"
#include "ui/windows/DrumEditDisplay.h"
#include "ui/windows/UnitInfo.h"
#include "tests/engine/clock/ClockRecorder.h"
#include "tests/engine/support/JackDevice.h"
#include "tests/engine/support/JackServer.h"

using namespace ritmello;

namespace {

constexpr uint32_t kRate = 44100;
constexpr const char* kFollowerPort = "JACK: clockrec:midi_in";
constexpr int kWatchMs = 5;
// Catalogue family 0, index 0: "Metronome 4/4" at 120 BPM, one click a beat.
constexpr int kStyleBank = 0;
constexpr int kStyleIndex = 0;
constexpr int kFamilies = 12;  // the family buttons ButtonBank0..11

bool WriteOptions(const QString& home, int32_t device) {
  if (!QDir().mkpath(home + "/Documents/Ritmello")) return false;
  library::OptionsValues options;
  options.OutputDevice = device;
  const auto image = library::EncodeOptions(options);
  QFile f(home + "/Documents/Ritmello/rlopt.ini");
  if (!f.open(QIODevice::WriteOnly)) return false;
  return f.write(reinterpret_cast<const char*>(image.data()), static_cast<qint64>(image.size())) ==
         static_cast<qint64>(image.size());
}

// Runs the event loop for ms milliseconds, or until done() holds.
template <typename Done>
bool RunEventsUntil(int ms, Done done) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

void RunEvents(int ms) {
  RunEventsUntil(ms, [] { return false; });
}

// The offscreen platform warns at every raise() of the browser; the rest
// goes through.
QtMessageHandler g_previousHandler = nullptr;
void QuietRaise(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (message.contains(QStringLiteral("does not support raise()"))) return;
  if (g_previousHandler != nullptr) g_previousHandler(type, context, message);
}

bool FollowerPortOpen(const clock::ClockSender& sender) {
  for (const auto& p : sender.Ports())
    if (p.name == kFollowerPort && p.open) return true;
  return false;
}

// The GUI thread's lateness: a precise timer that should fire every kWatchMs.
class StallWatch {
 public:
  StallWatch() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(kWatchMs);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const qint64 now = clock_.nsecsElapsed();
      const double late = static_cast<double>(now - last_) / 1e6 - kWatchMs;
      if (late > worstMs_) {
        worstMs_ = late;
        worstAt_ = static_cast<double>(now) / 1e9;
      }
      if (late > 20) ++over20_;
      last_ = now;
    });
  }
  void Start() {
    clock_.start();
    last_ = 0;
    timer_.start();
  }
  void Stop() { timer_.stop(); }
  double WorstMs() const { return worstMs_; }
  // Seconds from Start() to the end of the longest stall.
  double WorstAt() const { return worstAt_; }
  int Over20() const { return over20_; }

 private:
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 last_ = 0;
  double worstMs_ = 0;
  double worstAt_ = 0;
  int over20_ = 0;
};

// Opens the browser through a family button of the main window and closes it
// through its exit panel, one step per tick.
class BrowserToggler {
 public:
  BrowserToggler(ui::FormMain& main, ui::FormDisplay& browser, int intervalMs) : main_(main), browser_(browser) {
    timer_.setInterval(intervalMs);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Step(); });
    exit_ = browser_.findChild<QWidget*>(QStringLiteral("PanelExit"));
  }
  bool Ready() const { return exit_ != nullptr && Bank(0) != nullptr; }
  void Start() { timer_.start(); }
  void Stop() { timer_.stop(); }
  int Cycles() const { return cycles_; }
  int Failures() const { return failures_; }
  double WorstCallMs() const { return worstCallMs_; }

 private:
  QPushButton* Bank(int family) const {
    return main_.findChild<QPushButton*>(QStringLiteral("ButtonBank%1").arg(family));
  }
  void Step() {
    QElapsedTimer t;
    t.start();
    if (!browser_.isVisible()) {
      QPushButton* b = Bank(family_);
      family_ = (family_ + 1) % kFamilies;
      if (b != nullptr) b->click();  // pressed, released, clicked: as the mouse does
      if (!browser_.isVisible()) ++failures_;
    } else {
      const QPointF at(exit_->width() / 2.0, exit_->height() / 2.0);
      QMouseEvent release(QEvent::MouseButtonRelease, at, exit_->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                          Qt::NoModifier);
      QApplication::sendEvent(exit_, &release);
      if (browser_.isVisible()) ++failures_;
      ++cycles_;
    }
    worstCallMs_ = std::max(worstCallMs_, static_cast<double>(t.nsecsElapsed()) / 1e6);
  }

  ui::FormMain& main_;
  ui::FormDisplay& browser_;
  QWidget* exit_ = nullptr;
  QTimer timer_;
  int family_ = 0;
  int cycles_ = 0;
  int failures_ = 0;
  double worstCallMs_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 300;
  const uint32_t period = argc > 2 ? static_cast<uint32_t>(std::max(16, std::atoi(argv[2]))) : 256;
  // 0: the browser stays closed (the same run with the GUI idle).
  const int intervalMs = argc > 3 ? std::max(0, std::atoi(argv[3])) : 150;
  if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
      qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  // A home of our own: the options choose the JACK output, nothing of the
  // musician's is read or written.
  QTemporaryDir home;
  if (!home.isValid()) {
    std::printf("no temporary folder\n");
    return 1;
  }
  qputenv("HOME", home.path().toUtf8());

  // A real-time server, as on stage and as bench_clock runs it
  // (BENCH_CLOCK_NORT=1 for one at normal priority).
  const bool realtime = std::getenv("BENCH_CLOCK_NORT") == nullptr;
  test::JackServer jack(kRate, period, realtime);
  if (!jack.Running()) {
    std::printf("no JACK server: %s\n", jack.Why().c_str());
    return 1;
  }
  // The follower first: it takes sound, so it is on the device list too,
  // and the list must read the same here and when the output opens.
  test::ClockRecorder rec;
  if (!rec.Open()) {
    std::printf("follower client failed\n");
    return 1;
  }
  const int32_t device = test::JackOutputDevice();
  if (device < 0 || !WriteOptions(home.path(), device)) {
    std::printf("no JACK output device among:\n");
    const std::vector<std::string> names = audio::DeviceNames();
    for (size_t i = 0; i < names.size(); ++i) std::printf("  %zu %s\n", i, names[i].c_str());
    return 1;
  }

  int rc = 0;
  {
    g_previousHandler = qInstallMessageHandler(QuietRaise);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    ui::ApplyStyleSheet(app);
    ui::EngineBackend backend;
    // As the program starts: the clock sender on the chosen port (here the
    // follower's), handed to the MIDI page, then the windows the loading
    // window builds.
    auto sender = std::make_unique<clock::ClockSender>();
    sender->SetPorts({kFollowerPort});
    ui::ClockSenderPorts clockPorts(*sender);
    auto main = std::make_unique<ui::FormMain>(backend);
    main->Midi().SetClockPorts(&clockPorts);
    auto browser = std::make_unique<ui::FormDisplay>(*main);
    auto drumParts = std::make_unique<ui::FormEditDrum>(*main);
    auto info = std::make_unique<ui::FormInfo>(*main, QString::fromLatin1(ui::kVersionText));
    main->SetSecondaryWindows(browser.get(), drumParts.get(), info.get());
    main->StartMidi();
    main->show();
    RunEvents(500);
    if (!backend.OutputOpen()) {
      std::printf("the JACK output did not open: %s\n", backend.OutputProblem().c_str());
      return 1;
    }
    if (rec.ConnectSound() < 1) {
      std::printf("the follower hears nothing\n");
      return 1;
    }
    if (!RunEventsUntil(3000, [&] { return FollowerPortOpen(*sender); }))
      std::printf("note: the sender does not list %s as open; going on\n", kFollowerPort);

    main->ApplyStyle(kStyleBank, kStyleIndex);
    RunEvents(300);
    const std::string style = engine::LoadedStyleName();

    StallWatch watch;
    BrowserToggler toggler(*main, *browser, intervalMs);
    if (!toggler.Ready()) {
      std::printf("the browser's buttons are missing\n");
      return 1;
    }
    main->ButtonStartMouseDown();
    if (!RunEventsUntil(2000, [] { return engine::StreamActivity() == 1; })) {
      std::printf("the style did not start\n");
      return 1;
    }
    watch.Start();
    if (intervalMs > 0) toggler.Start();
    // An event loop of our own: the application's quit would first try to
    // close the main window, which asks for confirmation instead.
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    toggler.Stop();
    watch.Stop();
    const uint32_t bpm = engine::PlayerState.Bpm.load();
    main->ButtonStartMouseDown();  // START while playing stops
    RunEvents(300);

    std::printf("MIDI clock with the GUI %s: \"%s\" at %u BPM over %d s, JACK dummy period %u (%.2f ms)%s, "
                "platform %s\n",
                intervalMs > 0 ? "busy" : "idle", style.c_str(), bpm, seconds, period, period * 1000.0 / kRate,
                realtime ? "" : " at normal priority", qPrintable(QApplication::platformName()));
    if (intervalMs > 0)
      std::printf("  browser opened and closed %d times (a step every %d ms), %d steps that failed, "
                  "longest open or close call %.1f ms\n",
                  toggler.Cycles(), intervalMs, toggler.Failures(), toggler.WorstCallMs());
    std::printf("  GUI thread: longest stall %.1f ms (lateness of a %d ms timer, %.1f s in), stalls over 20 ms %d\n",
                watch.WorstMs(), kWatchMs, watch.WorstAt(), watch.Over20());
    const bench::ClockJitter j = bench::MeasureClockJitter(rec, bpm > 0 ? bpm : 120.0, kRate);
    bench::PrintClockJitter(j, kRate);
    if (j.heard.count < 2 && j.grid.count < 2) {
      std::printf("no clocks recorded\n");
      rc = 1;
    }

    ui::ConfirmExit = false;
    main->SetSecondaryWindows(nullptr, nullptr, nullptr);
    browser.reset();
    drumParts.reset();
    info.reset();
    main->close();
    main.reset();
    sender.reset();
    backend.Shutdown();
  }
  return rc;
}
