// SPDX-License-Identifier: GPL-3.0-or-later
// The server checks against a local server on 127.0.0.1: what is asked for,
// what is shown, and that every failure ends within its time limit.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>

#include "services/log/DiagnosticLog.h"
#include "services/upgrade/ServerChecks.h"
#include "tests/services/LocalHttpServer.h"

namespace {

using namespace ritmello::services;
using ritmello::test::CannedReply;
using ritmello::test::LocalHttpServer;

// Every wait is bounded by this value. It lies well above the 2000 ms limit set in the
// silent-server test, so a stuck check fails the test instead of hanging it.
constexpr int kWaitMs = 8000;

// Builds the version reply the upgrade check reads: 75 blanks, then the number in characters 76 to
// 80, then a newline.
std::string VersionReply(const char* number) {
  return std::string(75, ' ') + number + "\n";
}

// The explicit length keeps any NUL bytes, so the binary bodies below are not cut at their first
// NUL.
QByteArray Bytes(const std::string& s) { return QByteArray(s.data(), qsizetype(s.size())); }

// Each test gets a fresh LocalHttpServer, and SetUp stops the test if the server failed to bind.
// TearDown resets LogEnabled because some tests turn it on.
class ServerChecksTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server.Listening()); }
  void TearDown() override { ritmello::LogEnabled = false; }

  // Points both the server address and the probe host at the local server. The third config field,
  // the reason the checks are off, is left empty. The language source returns a fixed language,
  // and that language chooses the notification file.
  std::unique_ptr<ServerChecks> Make(std::string language = "en") {
    auto checks = std::make_unique<ServerChecks>(
        ServerConfig{server.Address().toStdString(), server.HostPort().toStdString(), {}});
    checks->SetLanguageSource([language] { return language; });
    return checks;
  }

  // QSignalSpy::wait only sees emissions made after it starts. If the signal was already emitted
  // synchronously, waiting would time out, so the count is checked first.
  static void Wait(QSignalSpy& spy) {
    if (spy.count() == 0) {
      ASSERT_TRUE(spy.wait(kWaitMs));
    }
  }

  LocalHttpServer server;
};

TEST_F(ServerChecksTest, UpgradeOfferedOnlyForANewerVersion) {
  struct Case {
    CannedReply reply;
    int offered;  // 0: no offer
  };
  // Only the "01101" reply with status 200 gives an offer. An equal or lower number, a 500 status,
  // or binary bytes placed before the padding all give no offer.
  const Case cases[] = {
      {{200, Bytes(VersionReply("01101"))}, 1101},
      {{200, Bytes(VersionReply("01100"))}, 0},
      {{200, Bytes(VersionReply("00999"))}, 0},
      {{500, Bytes(VersionReply("01101"))}, 0},
      {{200, QByteArray("\x89PNG\r\n\x1A\n\0\0\0\0", 12) + Bytes(VersionReply("01101"))}, 0},
  };
  for (const Case& c : cases) {
    // Serve replaces the reply stored for the same path, so each pass sees its own case against a
    // fresh ServerChecks.
    server.Serve("/cvvers_new.php", c.reply);
    auto checks = Make();
    QSignalSpy offer(checks.get(), &ServerChecks::upgradeAvailable);
    QSignalSpy done(checks.get(), &ServerChecks::upgradeCheckDone);
    checks->check_Upgrade();
    Wait(done);
    ASSERT_EQ(offer.count(), c.offered ? 1 : 0) << c.reply.body.constData();
    if (c.offered) {
      EXPECT_EQ(offer.at(0).at(0).toInt(), c.offered);
    }
  }
  // Every case, including the failing ones, makes exactly one request, so five requests arrive in
  // all. DownloadAddress is built from the base address without asking the server.
  EXPECT_EQ(server.requests, QStringList(5, "/cvvers_new.php"));
  EXPECT_EQ(Make()->DownloadAddress(), server.Address().toStdString() + "/download_new.php?area=PCRL");
}

TEST_F(ServerChecksTest, NotificationShownOnlyWhenNewAndUnmarked) {
  struct Case {
    const char* name;
    std::string language;
    CannedReply reply;
    int32_t lastNotifyId;
    bool shown;
    bool fetched;
    const char* path;
  };
  // Records are "|"-separated: title third, action fourth, number fifth, text seventh. A number
  // that is not an integer fails the whole parse, so fetched is false. A 0 number or a # or $
  // marker still fetches but shows nothing. Language "it" picks the _i file, and every other
  // language picks _e.
  const Case cases[] = {
      {"same number as acknowledged", "en", {200, "RL2AF|x|T|A|7|y|M\n"}, 7, false, true, "/temp/tcvn_e.csv"},
      {"newer number", "en", {200, "RL2AF|x|T|A|7|y|M\n"}, 5, true, true, "/temp/tcvn_e.csv"},
      {"hidden by #", "en", {200, "RL2AF|x|T|A|7|y|M#\n"}, 5, false, true, "/temp/tcvn_e.csv"},
      {"hidden by $", "en", {200, "RL2AF|x|T|A|7|y|M$\n"}, 5, false, true, "/temp/tcvn_e.csv"},
      {"number 0", "en", {200, "RL2AF|x|T|A|0|y|M\n"}, 5, false, true, "/temp/tcvn_e.csv"},
      {"number no integer", "en", {200, "RL2AF|x|T|A|x7|y|M\n"}, 5, false, false, "/temp/tcvn_e.csv"},
      {"Italian file", "it", {200, "RL2AF|x|T|A|7|y|M\n"}, 5, true, true, "/temp/tcvn_i.csv"},
      {"German takes the other file", "de", {200, "RL2AF|x|T|A|7|y|M\n"}, 5, true, true, "/temp/tcvn_e.csv"},
      {"server error", "en", {500, "RL2AF|x|T|A|7|y|M\n"}, 5, false, true, "/temp/tcvn_e.csv"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing the list per case lets each case demand exactly one recorded request: its
    // notification file.
    server.requests.clear();
    server.ServeOthers(c.reply);
    auto checks = Make(c.language);
    QSignalSpy shown(checks.get(), &ServerChecks::notificationReady);
    QSignalSpy done(checks.get(), &ServerChecks::notificationCheckDone);
    checks->TimerNotifiesTimer(false, c.lastNotifyId);
    Wait(done);
    EXPECT_EQ(shown.count(), c.shown ? 1 : 0);
    EXPECT_EQ(checks->NotifyFetched(), c.fetched);
    EXPECT_EQ(server.requests, QStringList{c.path});
    if (c.shown) {
      EXPECT_EQ(checks->Notify().Id, 7);
      EXPECT_EQ(checks->Notify().Title, "T");
    }
  }
}

// Once a fetch has completed, a second CheckNotifications emits done synchronously without a
// request. That is why the count of 2 is checked without waiting.
TEST_F(ServerChecksTest, OneFetchPerRun) {
  server.ServeOthers({200, "RL2AF|x|T|A|7|y|M\n"});
  auto checks = Make();
  QSignalSpy done(checks.get(), &ServerChecks::notificationCheckDone);
  checks->CheckNotifications(5);
  Wait(done);
  checks->CheckNotifications(5);
  ASSERT_EQ(done.count(), 2);  // the second ends at once
  EXPECT_EQ(server.requests.size(), 1);
}

TEST_F(ServerChecksTest, RepliesAndTheirFailures) {
  QByteArray big(10 * 1024 * 1024, 'a');
  // Exactly kMaxReplyBytes long: the 5 bytes of "RL2AF" plus kMaxReplyBytes minus 5. The "one byte
  // more" case goes one over this size.
  QByteArray atLimit = "RL2AF" + QByteArray(kMaxReplyBytes - 5, 'b');
  struct Case {
    const char* name;
    CannedReply reply;
    HttpReply::Kind kind;
  };
  // The 10 MB body sent without Content-Length ends only when the connection closes. A Failed
  // result there cannot come from the length header alone.
  const Case cases[] = {
      {"text", {200, "caf\xC3\xA9"}, HttpReply::Kind::Text},
      {"64 KB exactly", {200, atLimit}, HttpReply::Kind::Text},
      {"one byte more", {200, atLimit + "c"}, HttpReply::Kind::Failed},
      {"10 MB with its length", {200, big}, HttpReply::Kind::Failed},
      {"10 MB without length", {200, big, false, false}, HttpReply::Kind::Failed},
      {"not text", {200, QByteArray("\x89PNG\0\0\0", 7)}, HttpReply::Kind::Failed},
      {"HTTP 500", {500, "oops"}, HttpReply::Kind::HttpError},
      {"HTTP 404", {404, "gone"}, HttpReply::Kind::HttpError},
  };
  auto checks = Make();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.Serve("/r", c.reply);
    std::optional<HttpReply> got;
    // The local server runs on this thread, so the loop keeps the event loop running in 50 ms
    // slices until the callback stores a reply or kWaitMs passes.
    checks->HttpGetText(server.Address() + "/r", [&](HttpReply r) { got = std::move(r); });
    QElapsedTimer clock;
    clock.start();
    while (!got && clock.elapsed() < kWaitMs) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->kind, c.kind);
    if (c.kind == HttpReply::Kind::Text) {
      EXPECT_EQ(got->text.size(), size_t(c.reply.body.size()));
    }
  }
}

TEST_F(ServerChecksTest, ASilentServerIsGivenUpAtTheTimeLimit) {
  // A silent reply makes the server read each request and never answer. Both checks must return
  // within 1000 ms, since they only start their requests. Each must end with its done signal no
  // sooner than 1400 ms, and the notification stays empty.
  server.ServeOthers({200, "", true});
  auto checks = Make();
  checks->SetTimeLimits(2000, 1500);
  QSignalSpy upgrade(checks.get(), &ServerChecks::upgradeCheckDone);
  QSignalSpy notify(checks.get(), &ServerChecks::notificationCheckDone);
  QElapsedTimer clock;
  clock.start();
  checks->check_Upgrade();
  checks->TimerNotifiesTimer(false, 0);
  EXPECT_LT(clock.elapsed(), 1000);  // both only start their requests
  Wait(upgrade);
  Wait(notify);
  EXPECT_GE(clock.elapsed(), 1400);
  EXPECT_EQ(checks->Notify().Id, 0);
  EXPECT_EQ(server.requests.size(), 2);
}

// Probing the local server's host:port succeeds, and the log shows the fetched file line by line
// before the notification is shown.
TEST_F(ServerChecksTest, ProbeDecidesWhetherToFetch) {
  ritmello::LogEnabled = true;
  server.ServeOthers({200, "RL2AF|x|T|A|7|y|M\n"});
  auto checks = Make();
  QSignalSpy done(checks.get(), &ServerChecks::notificationCheckDone);
  testing::internal::CaptureStdout();
  checks->TimerNotifiesTimer(false, 5);
  Wait(done);
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("LOG: : Check internet OK\n"), std::string::npos);
  EXPECT_NE(log.find("LOG: : notify getting data\nLOG: : RL2AF|x|T|A|7|y|M\n"), std::string::npos);
  EXPECT_NE(log.find("LOG: : mostra notifiche\n"), std::string::npos);
  EXPECT_EQ(server.requests.size(), 1);

  // A probe host that refuses: no request to the server.
  quint16 closedPort = 0;
  {
    QTcpServer gone;
    gone.listen(QHostAddress::LocalHost, 0);
    closedPort = gone.serverPort();
  }
  ServerChecks refused(ServerConfig{server.Address().toStdString(),
                                    "127.0.0.1:" + std::to_string(closedPort), {}});
  QSignalSpy refusedDone(&refused, &ServerChecks::notificationCheckDone);
  testing::internal::CaptureStdout();
  refused.TimerNotifiesTimer(false, 5);
  Wait(refusedDone);
  log = testing::internal::GetCapturedStdout();
  // The refused probe logs one KO line and stops. The request count stays at 1, so the file is
  // never fetched.
  EXPECT_EQ(log, "LOG: : Check internet KO\n");
  EXPECT_EQ(server.requests.size(), 1);
}

TEST_F(ServerChecksTest, NothingAskedOnFirstRunOrWithoutAddress) {
  ritmello::LogEnabled = true;
  auto checks = Make();
  QSignalSpy done(checks.get(), &ServerChecks::notificationCheckDone);
  // A first run emits done synchronously without any request.
  checks->TimerNotifiesTimer(true, 0);
  EXPECT_EQ(done.count(), 1);

  // With an empty address and a reason set, both checks stop at once. The reason is logged only
  // once, under the tag "server". processEvents lets any stray connection arrive before the count
  // is checked to be zero.
  ServerChecks off(ServerConfig{{}, server.HostPort().toStdString(), "no server address set"});
  QSignalSpy offDone(&off, &ServerChecks::notificationCheckDone);
  testing::internal::CaptureStdout();
  off.check_Upgrade();
  off.TimerNotifiesTimer(false, 0);
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(offDone.count(), 1);
  EXPECT_EQ(log, "LOG:server : no server address set\n");  // once for both checks
  QCoreApplication::processEvents();
  EXPECT_EQ(server.connections, 0);
}

}  // namespace

// QCoreApplication must exist before any test runs, because QSignalSpy::wait, QTcpServer and the
// reply loop depend on it.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
