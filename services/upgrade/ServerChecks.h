// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The two conversations with the maker's server: the upgrade check at
// start-up and the notification check once per run. Every request runs
// asynchronously with a time limit, so the window stays responsive whatever
// the server does; each failure is silent apart from its log line.
//
// GUI thread: every function, and every signal is emitted on it.

#include <QObject>
#include <QString>
#include <functional>
#include <string>

#include "services/upgrade/NotifyParse.h"
#include "services/upgrade/ServerConfig.h"

class QNetworkAccessManager;

namespace ritmello::services {

// A reply as HttpGetText delivers it.
struct HttpReply {
  enum class Kind {
    Text,       // the server's reply, decoded
    HttpError,  // the server answered with an HTTP error status ("-1")
    Failed,     // no answer, too late, too large, not text ("-2")
  };
  Kind kind = Kind::Failed;
  std::string text;
};

class ServerChecks : public QObject {
  Q_OBJECT

 public:
  explicit ServerChecks(ServerConfig config, QObject* parent = nullptr);
  ~ServerChecks() override;

  // Tests: the language that picks the notification file (default: the
  // system's, read at each fetch) and the time limits in milliseconds.
  void SetLanguageSource(std::function<std::string()> language);
  void SetTimeLimits(int probeMs, int requestMs);

  const ServerConfig& Config() const { return config_; }
  // The download page offered by the upgrade question.
  std::string DownloadAddress() const;

  // Asks for the newest version; upgradeAvailable when it is newer than ours.
  void check_Upgrade();
  // The notification check of TimerNotifies: the probe, then
  // CheckNotifications. lastNotifyId: the number the user last acknowledged.
  void TimerNotifiesTimer(bool firstRun, int32_t lastNotifyId);
  // Opens a TCP connection to the probe host; done(true) when it connected.
  void CheckInternet(std::function<void(bool reachable)> done);
  // Fetches once per run and emits notificationReady when the record is to
  // be shown.
  void CheckNotifications(int32_t lastNotifyId);
  // One GET; done runs exactly once, within the request time limit.
  void HttpGetText(const QString& address, std::function<void(HttpReply)> done);

  // The record of the last completed fetch (NotifyId 0 when none).
  const NotifyRecord& Notify() const { return notify_; }
  bool NotifyFetched() const { return notifyFetched_; }

 signals:
  void upgradeAvailable(int version);
  void notificationReady();
  // The upgrade check, or the notification check, has ended (whatever came of it).
  void upgradeCheckDone();
  void notificationCheckDone();

 private:
  bool ChecksOn();
  void FetchNotifications(std::function<void()> done);

  ServerConfig config_;
  std::function<std::string()> language_;
  int probeMs_ = 2000;
  int requestMs_ = 5000;
  bool whyOffLogged_ = false;
  QNetworkAccessManager* network_ = nullptr;

  NotifyRecord notify_;
  bool notifyFetched_ = false;
};

}  // namespace ritmello::services
