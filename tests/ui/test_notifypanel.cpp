// SPDX-License-Identifier: GPL-3.0-or-later
// The notification panel and the upgrade question in the main window, with a
// local server on 127.0.0.1 standing in for the maker's.
#include <QElapsedTimer>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "FakeBackend.h"
#include "engine/player/PlayerState.h"
#include "library/Messages.h"
#include "library/ProgramSettings.h"
#include "services/lang/UnitLang.h"
#include "services/upgrade/ServerChecks.h"
#include "services/urlopen/UrlOpener.h"
#include "tests/services/LocalHttpServer.h"
#include "ui/main/AppGlobals.h"
#include "ui/main/MainW.h"
#include "ui/main/PanelNotify.h"

using namespace ritmello::ui;
using ritmello::services::ServerChecks;
using ritmello::services::TURL;
using ritmello::test::CannedReply;
using ritmello::test::LocalHttpServer;
using ritmello::ui::test::FakeBackend;

namespace {

// Questions are kept until the test answers them.
class QuestionSink : public ritmello::library::MessageSink {
 public:
  // Plain messages are dropped; only yes/no questions are recorded by this sink.
  void ShowMessage(const std::string&) override {}
  // Each question text is appended to the list, but only the latest callback is kept, so a second
  // question asked before Answer replaces the pending one.
  void AskYesNo(const std::string& text, std::function<void(bool)> answer) override {
    questions << QString::fromStdString(text);
    answer_ = std::move(answer);
  }
  // The callback is moved out and cleared before it runs, so a callback that asks a new question
  // keeps that new one pending, and an Answer with nothing pending does nothing.
  void Answer(bool yes) {
    auto answer = std::move(answer_);
    answer_ = nullptr;
    if (answer) answer(yes);
  }
  QStringList questions;

 private:
  std::function<void(bool)> answer_;
};

}  // namespace

// Each test builds a fresh main window over a FakeBackend, a local HTTP server and settings in a
// temporary home; init and cleanup reset the globals the window reads and writes (ConfirmExit,
// InitTimerDone, the message sink and the URL launcher).
class TestNotifyPanel : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();

  void shownUntilAnsweredForGood();
  void answers_data();
  void answers();
  void outsideTextStaysText();
  void silentServerNeverFreezesTheWindow();
  void upgradeQuestionWaitsForTheStop();
  void firstRunAndNoAddressAskNothing();

 private:
  // Builds and shows a window with a fixed "en" language source for its server checks, and waits
  // until it is exposed.
  std::unique_ptr<FormMain> Start();
  // Runs the notification timer's check and waits until it has ended.
  void RunNotificationCheck(FormMain& win);
  static bool PanelShown(FormMain& win) { return win.PanelNotifyWidget()->isVisible(); }
  // findChild returns null when no label has that name, so a wrong name fails at the first
  // dereference in the test.
  static QLabel* Label(FormMain& win, const char* name) {
    return win.findChild<QLabel*>(QString::fromLatin1(name));
  }

  // Lives for the whole test case; HOME and the settings file both point into it.
  QTemporaryDir home_;
  std::unique_ptr<LocalHttpServer> server_;
  FakeBackend backend_;
  QuestionSink questions_;
  QStringList opened_;  // what reached the URL opener
};

// Runs once before all tests, so the settings file and HOME sit in the temporary folder and the
// compared texts are English.
void TestNotifyPanel::initTestCase() {
  QVERIFY(home_.isValid());
  qputenv("HOME", home_.path().toUtf8());
  ritmello::library::Settings().SetPath(
      std::filesystem::path(home_.path().toStdString()) / "ritmello.conf");
  ritmello::services::SetLanguage("en");
}

void TestNotifyPanel::init() {
  ritmello::engine::ResetPlayerState();
  ConfirmExit = false;
  InitTimerDone = false;
  // A new FakeBackend per test, so lastNotifyId, firstRun and the call log start from their
  // defaults.
  backend_ = FakeBackend();
  // Each test gets its own server, with a fresh request log and connection count; its address and
  // host:port are written into the settings both checks read.
  server_ = std::make_unique<LocalHttpServer>();
  QVERIFY(server_->Listening());
  auto& settings = ritmello::library::Settings();
  // Cleared first, so a key removed or changed by an earlier test does not carry over.
  settings.Clear();
  settings.Set("server.address", server_->Address().toStdString());
  settings.Set("server.probe-host", server_->HostPort().toStdString());
  questions_.questions.clear();
  ritmello::library::SetMessageSink(&questions_);
  opened_.clear();
  // The launcher starts nothing and always reports success; what would have been opened is read
  // from opened_.
  TURL::SetLauncher([this](const std::string& program, const std::vector<std::string>& args) {
    QStringList all{QString::fromStdString(program)};
    for (const std::string& a : args) all << QString::fromStdString(a);
    opened_ << all.join('|');
    return true;
  });
}

// The launcher and the sink are reset so they no longer point at this fixture's members, then the
// server's port is closed.
void TestNotifyPanel::cleanup() {
  ConfirmExit = false;
  TURL::SetLauncher(nullptr);
  ritmello::library::SetMessageSink(nullptr);
  server_.reset();
}

std::unique_ptr<FormMain> TestNotifyPanel::Start() {
  auto win = std::make_unique<FormMain>(backend_);
  win->Server().SetLanguageSource([] { return std::string("en"); });
  win->resize(669, 541);
  win->show();
  // qFatal ends the whole run here, because QVERIFY cannot be used in a helper that returns a
  // value.
  if (!QTest::qWaitForWindowExposed(win.get())) qFatal("window not exposed");
  return win;
}

void TestNotifyPanel::RunNotificationCheck(FormMain& win) {
  // The spy exists before the timer slot runs, so a done signal sent during the slot is already
  // counted; that is why count() is checked before waiting.
  QSignalSpy done(&win.Server(), &ServerChecks::notificationCheckDone);
  win.TimerNotifiesTimer();
  QVERIFY(done.count() > 0 || done.wait(8000));
}

// A notification is shown at each start until OK or "Don't show again", then
// never again; meanwhile the keys still play and the controls rest.
void TestNotifyPanel::shownUntilAnsweredForGood() {
  // Only the RL2AF row is shown; it carries title "News", action URL, id 7 and the message
  // "Big<br>news", which the panel shows as "Big news".
  server_->Serve("/temp/tcvn_e.csv",
                 {200, "OTHER|x|No|x|9|y|no\nRL2AF|x|News|https://example.org/n|7|y|Big<br>news\n"});
  // The stored id starts at 5; "Later" leaves it at 5 and OK saves the served 7.
  backend_.lastNotifyId = 5;
  // The first start is answered with Later, so the second start shows the panel again; the second
  // is answered with OK, so the start after the loop shows nothing.
  for (int start = 0; start < 2; ++start) {
    auto win = Start();
    win->TimerInitTimer();  // puts the language texts on the panel
    RunNotificationCheck(*win);
    QVERIFY(PanelShown(*win));
    QCOMPARE(Label(*win, "LabelTitle")->text(), QStringLiteral("News"));
    QCOMPARE(Label(*win, "LabelMsg")->text(), QStringLiteral("Big news"));
    QCOMPARE(Label(*win, "LabelOk")->text(), QStringLiteral("OK / ACCEPT"));
    QCOMPARE(Label(*win, "LabelLater")->text(), QStringLiteral("Show this later.."));
    QLabel* dontShow = Label(*win, "LabelDontShowAgain");
    QCOMPARE(dontShow->text(), QStringLiteral("Don't show again"));
    QVERIFY(dontShow->isVisible());
    // It hangs below the panel, as designed, and is not cut off by it.
    QCOMPARE(dontShow->geometry().topLeft(),
             win->PanelNotifyWidget()->geometry().topLeft() + QPoint(190, 279));
    // While the panel is up these three areas are disabled and dimmed to opacity 0.1, while
    // ButtonOptions stays usable.
    const QList<QWidget*> controls{win->findChild<QWidget*>("LayoutMiddle"),
                                   win->findChild<QWidget*>("LayoutCupper"),
                                   win->findChild<QWidget*>("LayoutCBottom")};
    for (QWidget* c : controls) {
      QVERIFY(!c->isEnabled());
      auto* dim = qobject_cast<QGraphicsOpacityEffect*>(c->graphicsEffect());
      QVERIFY(dim != nullptr);
      QCOMPARE(dim->opacity(), 0.1);
    }
    QVERIFY(win->findChild<QWidget*>("ButtonOptions")->isEnabled());
    backend_.calls.clear();
    // The keys still reach the backend with the panel open: Space starts a style.
    QTest::keyClick(win.get(), Qt::Key_Space);
    QCOMPARE(backend_.calls, QStringList{"StartStyle"});
    backend_.calls.clear();

    if (start == 0) {
      QTest::mouseClick(Label(*win, "LabelLater"), Qt::LeftButton);
      QCOMPARE(backend_.lastNotifyId, 5);
      QVERIFY(backend_.calls.isEmpty());
    } else {
      QTest::mouseClick(Label(*win, "LabelOk"), Qt::LeftButton);
      QCOMPARE(backend_.calls, QStringList{"SaveLastNotifyId 7"});
      QCOMPARE(opened_, QStringList{"xdg-open|https://example.org/n"});
    }
    QVERIFY(!PanelShown(*win));
    QVERIFY(!dontShow->isVisible());
    for (QWidget* c : controls) {
      QVERIFY(c->isEnabled());
      QVERIFY(c->graphicsEffect() == nullptr);
    }
    // Cleared before each window is destroyed at the end of the iteration, as init does before
    // each test.
    ConfirmExit = false;
  }
  auto win = Start();
  RunNotificationCheck(*win);
  QVERIFY(!PanelShown(*win));
  // One request per start: two in the loop and one here.
  QCOMPARE(server_->requests.count("/temp/tcvn_e.csv"), 3);
}

void TestNotifyPanel::answers_data() {
  QTest::addColumn<QString>("action");
  QTest::addColumn<QString>("answer");
  QTest::addColumn<bool>("opened");
  QTest::addColumn<bool>("remembered");
  // The action with a space, a semicolon and quotes must reach the opener unchanged as one
  // argument; a click on the message counts as OK.
  QTest::newRow("OK on a web page") << "https://example.org/a b;\"c\"" << "LabelOk" << true << true;
  QTest::newRow("message click is OK") << "http://example.org" << "LabelMsg" << true << true;
  // A local file, a javascript: action and a bare word are never opened, yet the answer is still
  // remembered as id 7.
  QTest::newRow("OK on a local file") << "file:///etc/passwd" << "LabelOk" << false << true;
  QTest::newRow("OK on javascript") << "javascript:alert(1)" << "LabelOk" << false << true;
  QTest::newRow("OK on a short word") << "12345" << "LabelOk" << false << true;
  // Don't show again remembers without opening; Later neither opens nor remembers.
  QTest::newRow("don't show again") << "https://example.org" << "LabelDontShowAgain" << false << true;
  QTest::newRow("later") << "https://example.org" << "LabelLater" << false << false;
}

void TestNotifyPanel::answers() {
  QFETCH(QString, action);
  QFETCH(QString, answer);
  QFETCH(bool, opened);
  QFETCH(bool, remembered);
  // The action goes into a quoted CSV field with its quotes doubled; replace changes action
  // itself, e.g. a b;"c" becomes a b;""c"", so the next line undoes the doubling before comparing.
  server_->Serve("/temp/tcvn_e.csv", {200, ("RL2AF|x|T|\"" + action.replace("\"", "\"\"") +
                                            "\"|7|y|M\n").toUtf8()});
  action.replace("\"\"", "\"");
  auto win = Start();
  RunNotificationCheck(*win);
  QVERIFY(PanelShown(*win));
  backend_.calls.clear();
  QTest::mouseClick(Label(*win, answer.toLatin1().constData()), Qt::LeftButton);
  QVERIFY(!PanelShown(*win));
  QCOMPARE(opened_, opened ? QStringList{"xdg-open|" + action} : QStringList{});
  QCOMPARE(backend_.calls, remembered ? QStringList{"SaveLastNotifyId 7"} : QStringList{});
}

// Markup in the server's texts is shown as written, never interpreted.
void TestNotifyPanel::outsideTextStaysText() {
  // The title holds a link to a local file and the message an image from a closed local port; both
  // must come back character for character.
  const QString title = "<b>Bold</b> <a href=\"file:///etc/passwd\">x</a>";
  const QString message = "<img src=\"http://127.0.0.1:1/x.png\">&amp; <i>it</i>";
  server_->Serve("/temp/tcvn_e.csv",
                 {200, ("RL2AF|x|" + title + "|-|7|y|" + message + "\n").toUtf8()});
  auto win = Start();
  RunNotificationCheck(*win);
  QVERIFY(PanelShown(*win));
  for (const auto& [name, text] : {std::pair{"LabelTitle", title}, std::pair{"LabelMsg", message}}) {
    QLabel* label = Label(*win, name);
    QCOMPARE(label->text(), text);
    QCOMPARE(label->textFormat(), Qt::PlainText);
    // Plain text plus no external links means a click on the label can open nothing.
    QVERIFY(!label->openExternalLinks());
  }
}

// A server that takes the connection and never answers: the window comes up
// and reacts at once, and both checks give up on their own.
void TestNotifyPanel::silentServerNeverFreezesTheWindow() {
  // Every path not served otherwise gets this reply, so both the upgrade and the notification
  // request wait without an answer.
  server_->ServeOthers({200, "", true});
  QElapsedTimer clock;
  clock.start();
  auto win = Start();
  QSignalSpy upgradeDone(&win->Server(), &ServerChecks::upgradeCheckDone);
  QSignalSpy notifyDone(&win->Server(), &ServerChecks::notificationCheckDone);
  win->TimerNotifiesTimer();
  QTest::keyClick(win.get(), Qt::Key_Space);
  QCOMPARE(backend_.calls.last(), QStringLiteral("StartStyle"));
  // The time covers building the window, the timer slot and the key press; under one second shows
  // none of them waited on the network.
  QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
  // The 75 ms display timer keeps running while the requests wait.
  QSignalSpy ticks(&win->Timer1(), &QTimer::timeout);
  QTest::qWait(300);
  // At 75 ms, 300 ms leaves room for about four ticks; at least two leaves slack for a busy
  // machine.
  QVERIFY(ticks.count() >= 2);
  QVERIFY(upgradeDone.count() > 0 || upgradeDone.wait(8000));
  QVERIFY(notifyDone.count() > 0 || notifyDone.wait(8000));
  QVERIFY(!PanelShown(*win));
  // Neither the panel nor an upgrade question appears when nothing came back.
  QVERIFY(questions_.questions.isEmpty());
}

// A newer version found while a style plays is asked about once it stops;
// yes opens the download page and ends the program without the confirmation.
void TestNotifyPanel::upgradeQuestionWaitsForTheStop() {
  // The version check's reply for this test; both iterations get the same one.
  server_->Serve("/cvvers_new.php", {200, QByteArray(75, ' ') + "01101"});
  for (const bool yes : {false, true}) {
    // With activity 1 the question is held back; it is set to 0 below to let it through.
    backend_.activity = 1;
    ConfirmExit = false;
    auto win = Start();
    QSignalSpy done(&win->Server(), &ServerChecks::upgradeCheckDone);
    QVERIFY(done.count() > 0 || done.wait(8000));
    // The wait after the check has ended shows the question is held, not just late.
    QTest::qWait(1200);
    QVERIFY(questions_.questions.isEmpty());
    backend_.activity = 0;
    QTRY_COMPARE_WITH_TIMEOUT(questions_.questions.size(), 1, 3000);
    QCOMPARE(questions_.questions.first(),
             QStringLiteral("An upgrade is available for Ritmello, Download it?"));
    questions_.questions.clear();
    // ConfirmExit is already set while the question is waiting for its answer.
    QVERIFY(ConfirmExit);
    backend_.calls.clear();
    questions_.Answer(yes);
    if (yes) {
      // Yes opens the download page under the server address, clears ConfirmExit, hides the window
      // and shuts the backend down.
      QCOMPARE(opened_, QStringList{"xdg-open|" + server_->Address() + "/download_new.php?area=PCRL"});
      QVERIFY(!ConfirmExit);
      QVERIFY(!win->isVisible());
      QCOMPARE(backend_.calls, QStringList{"Shutdown"});
    } else {
      // No leaves the window up, opens nothing and keeps ConfirmExit.
      QVERIFY(opened_.isEmpty());
      QVERIFY(ConfirmExit);
      QVERIFY(win->isVisible());
    }
    ConfirmExit = false;
  }
}

void TestNotifyPanel::firstRunAndNoAddressAskNothing() {
  // A notification that would be shown is served on every path, so only the first-run flag keeps
  // the panel away.
  server_->ServeOthers({200, "RL2AF|x|T|https://example.org|7|y|M\n"});
  backend_.firstRun = true;
  auto win = Start();
  RunNotificationCheck(*win);
  QVERIFY(!PanelShown(*win));
  // The upgrade check still runs on a first start; the notifications do not.
  QTRY_COMPARE(server_->requests, QStringList{"/cvvers_new.php"});
  ConfirmExit = false;
  win.reset();

  // Without a server address no connection is made at all; the count is taken before the new
  // window starts.
  ritmello::library::Settings().Remove("server.address");
  backend_.firstRun = false;
  const int connections = server_->connections;
  win = Start();
  RunNotificationCheck(*win);
  // The short wait lets a late connection arrive before the count is compared.
  QTest::qWait(100);
  QCOMPARE(server_->connections, connections);
  QVERIFY(!PanelShown(*win));
}

QTEST_MAIN(TestNotifyPanel)
#include "test_notifypanel.moc"
