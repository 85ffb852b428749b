// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A small HTTP server of the test's own on 127.0.0.1 and a free port. Each
// path gets a canned reply; a path may also never be answered. Runs on the
// test's thread, served by its event loop.

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <memory>

namespace ritmello::test {

struct CannedReply {
  int status = 200;
  QByteArray body;
  bool silent = false;      // accept the connection, read the request, never answer
  bool sendLength = true;   // false: no Content-Length, the body ends with the connection
};

class LocalHttpServer {
 public:
  LocalHttpServer() {
    server_ = std::make_unique<QTcpServer>();
    server_->listen(QHostAddress::LocalHost, 0);
    QObject::connect(server_.get(), &QTcpServer::newConnection, server_.get(), [this] {
      while (QTcpSocket* socket = server_->nextPendingConnection()) Accept(socket);
    });
  }

  bool Listening() const { return server_->isListening(); }
  quint16 Port() const { return server_->serverPort(); }
  // "http://127.0.0.1:port"
  QString Address() const { return QStringLiteral("http://127.0.0.1:%1").arg(Port()); }
  // "127.0.0.1:port", for the probe.
  QString HostPort() const { return QStringLiteral("127.0.0.1:%1").arg(Port()); }

  void Serve(const QString& path, CannedReply reply) { replies_[path] = std::move(reply); }
  // Every path not served gets this (default: 404).
  void ServeOthers(CannedReply reply) { others_ = std::move(reply); }

  // Paths asked for, in order, and connections accepted.
  QStringList requests;
  int connections = 0;

 private:
  void Accept(QTcpSocket* socket) {
    ++connections;
    socket->setParent(server_.get());
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
      QByteArray& seen = pending_[socket];
      seen += socket->readAll();
      if (!seen.contains("\r\n\r\n")) return;
      const QList<QByteArray> requestLine = seen.left(seen.indexOf("\r\n")).split(' ');
      pending_.remove(socket);
      const QString path = requestLine.size() > 1 ? QString::fromLatin1(requestLine[1]) : QString();
      requests << path;
      const CannedReply reply = replies_.value(path, others_);
      if (reply.silent) return;
      QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + " Canned\r\n" +
                        "Content-Type: text/plain\r\nConnection: close\r\n";
      if (reply.sendLength) head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
      socket->write(head + "\r\n");
      socket->write(reply.body);
      socket->disconnectFromHost();
    });
  }

  std::unique_ptr<QTcpServer> server_;
  QHash<QString, CannedReply> replies_;
  CannedReply others_{404, "not here", false, true};
  QHash<QTcpSocket*, QByteArray> pending_;
};

}  // namespace ritmello::test
