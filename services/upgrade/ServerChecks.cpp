// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/upgrade/ServerChecks.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <memory>

#include "services/lang/UnitLang.h"
#include "services/log/DiagnosticLog.h"

namespace ritmello::services {

// The language source defaults to the system language and is asked at each notification fetch, not
// here; the manager is a child, so its replies can be found at destruction.
ServerChecks::ServerChecks(ServerConfig config, QObject* parent)
    : QObject(parent),
      config_(std::move(config)),
      language_([] { return UILanguage(); }),
      network_(new QNetworkAccessManager(this)) {}

// Requests still under way must not call back into a half-destroyed object.
ServerChecks::~ServerChecks() {
  // Disconnected probe sockets can no longer run their finish handlers, which would call done and
  // reach this object.
  for (QTcpSocket* socket : findChildren<QTcpSocket*>()) socket->disconnect();
  // Replies are children of the manager; disconnecting before abort keeps the finished signal that
  // abort raises from calling back.
  for (QNetworkReply* reply : network_->findChildren<QNetworkReply*>()) {
    reply->disconnect();
    reply->abort();
  }
  // Deleted while the members are still alive instead of later in QObject's child cleanup.
  delete network_;
}

void ServerChecks::SetLanguageSource(std::function<std::string()> language) {
  language_ = std::move(language);
}

// The limits apply to probes and requests started after the call; running timers keep theirs.
void ServerChecks::SetTimeLimits(int probeMs, int requestMs) {
  probeMs_ = probeMs;
  requestMs_ = requestMs;
}

// Address is joined as given and kDownloadPath begins with "/", so a trailing slash in Address
// gives a double slash.
std::string ServerChecks::DownloadAddress() const {
  return config_.Address + std::string(kDownloadPath);
}

// The reason is logged on the first refusal only, so repeated checks add no lines.
bool ServerChecks::ChecksOn() {
  if (config_.ChecksOn()) return true;
  if (!whyOffLogged_) LogTagged("server", config_.WhyOff);
  whyOffLogged_ = true;
  return false;
}

// Each path emits upgradeCheckDone once: checks off, reply failed or reply unreadable alike.
void ServerChecks::check_Upgrade() {
  if (!ChecksOn()) {
    emit upgradeCheckDone();
    return;
  }
  const QString address = QString::fromStdString(config_.Address + std::string(kVersionPath));
  HttpGetText(address, [this](const HttpReply& reply) {
    const std::optional<int32_t> newest =
        reply.kind == HttpReply::Kind::Text ? ParseVersionReply(reply.text) : std::nullopt;
    // An HTTP error, a failure or an unreadable reply all end here as no upgrade; only a number
    // above this program's counts.
    if (newest && *newest > kProgramVersionNumber) {
      LogInt("upgrade available", *newest);
      emit upgradeAvailable(*newest);
    }
    emit upgradeCheckDone();
  });
}

void ServerChecks::TimerNotifiesTimer(bool firstRun, int32_t lastNotifyId) {
  // On a first run nothing is fetched, yet notificationCheckDone still comes, so the caller can
  // continue.
  if (firstRun || !ChecksOn()) {
    emit notificationCheckDone();
    return;
  }
  // The probe goes first; when it fails no HTTP request is made.
  CheckInternet([this, lastNotifyId](bool reachable) {
    if (reachable) {
      CheckNotifications(lastNotifyId);
    } else {
      emit notificationCheckDone();
    }
  });
}

void ServerChecks::CheckInternet(std::function<void(bool)> done) {
  if (config_.ProbeHost.empty()) {
    // No probe host: the fetch's own time limit is the only guard.
    done(true);
    return;
  }
  QString host = QString::fromStdString(config_.ProbeHost);
  quint16 port = 80;
  // One colon splits off a port: "example.org:8080" gives 8080, "host:abc" the host with port 80;
  // a text with "]" or several colons stays whole with port 80.
  if (const qsizetype colon = host.lastIndexOf(u':');
      colon > 0 && !host.contains(u']') && host.count(u':') == 1) {
    bool ok = false;
    const uint p = host.mid(colon + 1).toUInt(&ok);
    if (ok && p > 0 && p <= 65535) port = static_cast<quint16>(p);
    host.truncate(colon);
  }
  // The socket is a child of this object so the destructor can find it; the timer, the socket's
  // child, goes with it.
  auto* socket = new QTcpSocket(this);
  auto* limit = new QTimer(socket);
  limit->setSingleShot(true);
  limit->setTimerType(Qt::PreciseTimer);
  // Connected, error and timeout may each fire, even more than one; the property on the socket
  // lets only the first call through, so done runs once.
  auto finish = [socket, done = std::move(done)](bool reachable) {
    if (socket->property("finished").toBool()) return;
    socket->setProperty("finished", true);
    // The probe only needs to know a connection was made; nothing is sent before the abort.
    socket->abort();
    socket->deleteLater();
    Log(reachable ? "Check internet OK" : "Check internet KO");
    done(reachable);
  };
  connect(socket, &QTcpSocket::connected, socket, [finish] { finish(true); });
  connect(socket, &QAbstractSocket::errorOccurred, socket, [finish] { finish(false); });
  connect(limit, &QTimer::timeout, socket, [finish] { finish(false); });
  // The timer starts before the connection attempt, so the name lookup counts toward the limit.
  limit->start(probeMs_);
  socket->connectToHost(host, port);
}

void ServerChecks::CheckNotifications(int32_t lastNotifyId) {
  // After one successful fetch the file is not fetched again by this object; a failed fetch leaves
  // the flag clear, so a later call retries.
  if (notifyFetched_) {
    emit notificationCheckDone();
    return;
  }
  FetchNotifications([this, lastNotifyId] {
    // A notification is new when its id differs from the last one seen and is not 0; the markers
    // can still keep it from showing.
    if (notify_.Id != lastNotifyId && notify_.Id != 0) {
      Log("mostra notifiche");
      if (notify_.Show && !notify_.Hide) emit notificationReady();
    }
    emit notificationCheckDone();
  });
}

void ServerChecks::FetchNotifications(std::function<void()> done) {
  // Cleared first so that a failed fetch leaves nothing of an earlier record.
  notify_ = NotifyRecord{};
  Log("notify getting data");
  // The language is read now: "it-IT" gives "it" and the Italian file; any other code gets the
  // other file.
  const std::string path(NotifyFilePath(LanguageCodeOf(language_())));
  const QString address = QString::fromStdString(config_.Address + path);
  HttpGetText(address, [this, done = std::move(done)](const HttpReply& reply) {
    switch (reply.kind) {
      case HttpReply::Kind::Text: Log(PrintableForLog(reply.text)); break;
      case HttpReply::Kind::HttpError: Log("-1"); break;
      case HttpReply::Kind::Failed: Log("-2"); break;
    }
    // An error reply holds no record of the product: nothing to show, but
    // the fetch is complete, as for an empty file.
    const std::optional<NotifyRecord> record =
        ParseNotifications(reply.kind == HttpReply::Kind::Text ? reply.text : std::string());
    // A damaged record fails the whole fetch: nothing is shown, and the next
    // start fetches again.
    notify_ = record.value_or(NotifyRecord{});
    notifyFetched_ = record.has_value();
    done();
  });
}

// done is called once per request, from the finished handler; a body too large or not text leaves
// result with its default kind and an empty text.
void ServerChecks::HttpGetText(const QString& address, std::function<void(HttpReply)> done) {
  QNetworkRequest request{QUrl(address)};
  // Redirects are followed at most three times, and never from https to http.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::NoLessSafeRedirectPolicy);
  request.setMaximumRedirectsAllowed(3);
  // The network is always asked, so no cached copy of the version or notification file is used.
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                       QNetworkRequest::AlwaysNetwork);
  QNetworkReply* reply = network_->get(request);
  // As the reply's child the timer is deleted with it and cannot fire after deleteLater.
  auto* limit = new QTimer(reply);
  limit->setSingleShot(true);
  limit->setTimerType(Qt::PreciseTimer);
  // Set when this side gave up: the time limit passed or the reply grew too
  // large. Either way the answer is a failure, not an HTTP error.
  auto gaveUp = std::make_shared<bool>(false);
  auto giveUp = [reply, gaveUp] {
    *gaveUp = true;
    reply->abort();
  };
  connect(limit, &QTimer::timeout, reply, giveUp);
  // A declared length above the limit aborts before the body arrives; without a declared length
  // the readyRead check below guards the size.
  connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, giveUp] {
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > kMaxReplyBytes) giveUp();
  });
  connect(reply, &QNetworkReply::readyRead, reply, [reply, giveUp] {
    // Nothing is read before finished, so bytesAvailable is everything received so far.
    if (reply->bytesAvailable() > kMaxReplyBytes) giveUp();
  });
  connect(reply, &QNetworkReply::finished, reply,
          [reply, gaveUp, done = std::move(done)] {
            // deleteLater keeps the reply readable in this handler and removes it once control
            // returns to the event loop.
            reply->deleteLater();
            HttpReply result;
            const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            // Giving up is tested first because abort also sets an error, which would otherwise
            // read as a plain failure or, with a status already received, an HTTP error.
            if (*gaveUp) {
              result.kind = HttpReply::Kind::Failed;
            } else if (status.isValid() && status.toInt() >= 400) {
              result.kind = HttpReply::Kind::HttpError;
            } else if (reply->error() != QNetworkReply::NoError) {
              result.kind = HttpReply::Kind::Failed;
            } else {
              const QByteArray bytes = reply->readAll();
              std::optional<std::string> text;
              // The whole body is measured again; a body over the limit is never decoded and
              // leaves the result without text.
              if (bytes.size() <= kMaxReplyBytes) {
                text = DecodeReplyText(std::string_view(bytes.constData(), bytes.size()));
              }
              if (text) {
                result.kind = HttpReply::Kind::Text;
                result.text = std::move(*text);
              }
            }
            done(std::move(result));
          });
  // Started only once every signal is connected, so the limit counts from here.
  limit->start(requestMs_);
}

}  // namespace ritmello::services
