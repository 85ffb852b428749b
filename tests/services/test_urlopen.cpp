// SPDX-License-Identifier: GPL-3.0-or-later
// The URL opener: the address reaches the desktop's opener unchanged, as its
// one argument, and no shell ever reads it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include "services/urlopen/UrlOpener.h"

namespace {

using ritmello::services::TURL;

const std::string kAwkward[] = {
    "https://example.org/a b/\"quoted\"; rm -rf x & echo $(touch pwned) `touch pwned2` 'q' \\ |",
    "http://example.org/?q=è&r=ñ#frag",
};

TEST(UrlOpener, HandsTheAddressOverAsOneArgument) {
  std::vector<std::pair<std::string, std::vector<std::string>>> launched;
  TURL::SetLauncher([&](const std::string& program, const std::vector<std::string>& args) {
    launched.emplace_back(program, args);
    return true;
  });
  for (const std::string& address : kAwkward) TURL::Open(address);
  TURL::Open("");
  TURL::Open("--help");
  TURL::SetLauncher(nullptr);
  ASSERT_EQ(launched.size(), 2u);
  for (size_t i = 0; i < launched.size(); ++i) {
    EXPECT_EQ(launched[i].first, TURL::OpenerProgram());
    EXPECT_EQ(launched[i].second, std::vector<std::string>{kAwkward[i]});
  }
}

// The real launcher, with an opener of the test's own first on PATH that
// writes each argument it receives on a line of its own.
TEST(UrlOpener, RealLauncherStartsNoShell) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString record = dir.filePath("args.txt");
  QFile opener(dir.filePath(QString::fromStdString(TURL::OpenerProgram())));
  ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
  opener.write("#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > \"" +
               record.toUtf8() + ".tmp\"\nmv \"" + record.toUtf8() + ".tmp\" \"" +
               record.toUtf8() + "\"\n");
  opener.close();
  opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  const QByteArray path = qgetenv("PATH");
  qputenv("PATH", dir.path().toUtf8() + ":" + path);
  QDir::setCurrent(dir.path());  // where "touch pwned" would land

  TURL::Open(kAwkward[0]);
  QElapsedTimer clock;
  clock.start();
  while (!QFile::exists(record) && clock.elapsed() < 5000) QThread::msleep(20);
  qputenv("PATH", path);
  QFile got(record);
  ASSERT_TRUE(got.open(QIODevice::ReadOnly));
  EXPECT_EQ(got.readAll().toStdString(), "[" + kAwkward[0] + "]\n");
  EXPECT_FALSE(QFile::exists(dir.filePath("pwned")));
  EXPECT_FALSE(QFile::exists(dir.filePath("pwned2")));
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
