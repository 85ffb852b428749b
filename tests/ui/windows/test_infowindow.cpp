// SPDX-License-Identifier: GPL-3.0-or-later
// The information window: title with the version, the quick reference read
// at every show, a sentence instead of an empty view when it cannot be read.
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QtTest>

#include "WindowsTestSupport.h"
#include "ui/windows/UnitInfo.h"

using namespace ritmello::ui;
using namespace ritmello::ui::test;

namespace {

// Truncate makes a second, shorter write replace the whole file rather than leave the tail of the
// first. A failed open is recorded as a test failure, but QVERIFY only returns from this helper,
// so the calling test goes on.
void WriteFile(const QString& path, const QByteArray& text) {
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(text);
}

}  // namespace

class TestInfoWindow : public QObject {
  Q_OBJECT

 private:
  // One FakeLink serves every test function in this class and is never reset, so its recorded keys
  // build up across tests.
  FakeLink link_;

  // Looks the view up by object name and dereferences it at once, so the form must have a child
  // named Memo1 (and LabelTitle for Title).
  static QString Memo(FormInfo& form) {
    return form.findChild<QPlainTextEdit*>(QStringLiteral("Memo1"))->toPlainText();
  }
  static QString Title(FormInfo& form) {
    return form.findChild<QLabel*>(QStringLiteral("LabelTitle"))->text();
  }

 private slots:
  // The file is written before the first show, rewritten while the form is visible, and rewritten
  // again before it hides. Only a later show may reread it, so a hide on its own must leave the
  // old text.
  void editedFileShowsAtTheNextShow() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("quickreference.txt"));
    WriteFile(path, "START: space bar\n");
    FormInfo form(link_, QStringLiteral("1.1.0"), path);
    form.show();
    QCOMPARE(Title(form), QStringLiteral("Velarion Ritmello v1.1.0"));
    QCOMPARE(Memo(form), QStringLiteral("START: space bar\n"));
    WriteFile(path, "Tempo: + and -\nFills: 4 and 5\n");
    form.hide();
    QCOMPARE(Memo(form), QStringLiteral("START: space bar\n"));
    form.show();
    QCOMPARE(Memo(form), QStringLiteral("Tempo: + and -\nFills: 4 and 5\n"));
    QVERIFY(form.findChild<QPlainTextEdit*>(QStringLiteral("Memo1"))->isReadOnly());
  }

  // Two ways to make the read fail: nothing at the path, or a directory at the path.
  void unreadableFileIsSaidInASentence_data() {
    QTest::addColumn<bool>("directory");
    QTest::newRow("missing") << false;
    QTest::newRow("a folder of that name") << true;
  }
  void unreadableFileIsSaidInASentence() {
    QFETCH(bool, directory);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("quickreference.txt"));
    // mkpath creates a directory named like the file, so opening it as a file fails.
    if (directory) QVERIFY(QDir().mkpath(path));
    FormInfo form(link_, QStringLiteral("1.1.0"), path);
    form.show();
    QCOMPARE(Title(form), QStringLiteral("Velarion Ritmello v1.1.0"));
    QVERIFY(Memo(form).startsWith(QStringLiteral("The quick reference could not be read: ")));
    // The message must name the path in the platform's own separator style.
    QVERIFY(Memo(form).contains(QDir::toNativeSeparators(path)));
    // The file appears: the next show reads it.
    if (directory) QVERIFY(QDir(path).removeRecursively());
    // This write only succeeds once any directory at the path has been removed. The test then
    // checks that the failure was not remembered across shows.
    WriteFile(path, "Now here.");
    form.hide();
    form.show();
    QCOMPARE(Memo(form), QStringLiteral("Now here."));
  }

  // With no path given, the form looks for quickreference.txt in the executable's folder.
  void defaultFileLiesBesideTheExecutable() {
    FormInfo form(link_, QStringLiteral("1.1.0"));
    QCOMPARE(form.QuickReferencePath(),
             QDir(QCoreApplication::applicationDirPath()).filePath("quickreference.txt"));
  }

  // q.txt is never created, so the form shows the failure sentence; closing must still work.
  void closeButtonAndEscapeHide() {
    QTemporaryDir dir;
    FormInfo form(link_, QStringLiteral("1.1.0"), dir.filePath("q.txt"));
    form.show();
    QTest::mouseClick(form.findChild<QWidget*>(QStringLiteral("ButtonClose")), Qt::LeftButton);
    QVERIFY(!form.isVisible());
    form.show();
    QTest::keyClick(&form, Qt::Key_Escape);
    QVERIFY(!form.isVisible());
    // Escape closes the form and is not passed on through the link.
    QVERIFY(link_.forwardedKeys.empty());
  }
};

QTEST_MAIN(TestInfoWindow)
#include "test_infowindow.moc"
