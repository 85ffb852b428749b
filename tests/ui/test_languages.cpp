// SPDX-License-Identifier: GPL-3.0-or-later
#include <QtTest>

#include "services/lang/UnitLang.h"

using namespace ritmello::services;

// Checks the global interface texts that SetLanguage switches and the code LanguageCodeOf takes
// from a preferred-language entry. The texts are shared state that outlives each test, so every
// test sets the languages it needs in order before comparing.
class TestLanguages : public QObject {
  Q_OBJECT
 private slots:
  void choiceAtStartUp_data();
  void choiceAtStartUp();
  void otherCodeKeepsTexts();
  void welcomeHasLineBreak();
};

// Start-up sets English, then the system's language: the preferred entry's
// first two characters decide.
void TestLanguages::choiceAtStartUp_data() {
  QTest::addColumn<QString>("preferred");
  QTest::addColumn<QString>("apply");
  QTest::addColumn<QString>("okAccept");
  QTest::addColumn<QString>("bars");
  QTest::newRow("it") << "it" << "Applica opzioni" << "OK / ACCETTA" << "Misura/e";
  QTest::newRow("it-CH") << "it-CH" << "Applica opzioni" << "OK / ACCETTA" << "Misura/e";
  QTest::newRow("it_IT") << "it_IT" << "Applica opzioni" << "OK / ACCETTA" << "Misura/e";
  QTest::newRow("en") << "en" << "Apply Options" << "OK / ACCEPT" << "Bar/s";
  QTest::newRow("en-GB") << "en-GB" << "Apply Options" << "OK / ACCEPT" << "Bar/s";
  QTest::newRow("de") << "de" << "Apply Options" << "OK / ACCEPT" << "Bar/s";
  QTest::newRow("de-DE") << "de-DE" << "Apply Options" << "OK / ACCEPT" << "Bar/s";
  QTest::newRow("fr") << "fr" << "Apply Options" << "OK / ACCEPT" << "Bar/s";
  // The match is case-sensitive: "IT" is not taken as Italian, so the English set just before
  // stays in place.
  QTest::newRow("IT upper case is not Italian") << "IT" << "Apply Options" << "OK / ACCEPT" << "Bar/s";
  // An empty entry yields no Italian code, so the English texts remain.
  QTest::newRow("empty list entry") << "" << "Apply Options" << "OK / ACCEPT" << "Bar/s";
}

void TestLanguages::choiceAtStartUp() {
  QFETCH(QString, preferred);
  QFETCH(QString, apply);
  QFETCH(QString, okAccept);
  QFETCH(QString, bars);
  SetLanguage("it");  // a previous choice must not leak through
  SetLanguage("en");
  // Only rows starting with lower-case "it" reach Italian; "de" and "fr" end on English because
  // "en" was set one step earlier.
  SetLanguage(LanguageCodeOf(preferred.toStdString()));
  QCOMPARE(QString::fromStdString(TextApplyOptions), apply);
  QCOMPARE(QString::fromStdString(TextOkAccept), okAccept);
  QCOMPARE(QString::fromStdString(TextBars), bars);
}

// An unrecognised code leaves the previous texts untouched: after "it" then "de" the Italian
// strings remain. In choiceAtStartUp the same "de" gives English only because "en" was set first.
void TestLanguages::otherCodeKeepsTexts() {
  SetLanguage("it");
  SetLanguage("de");
  QCOMPARE(QString::fromStdString(TextDontShowAgain), QString::fromUtf8("Non mostrare più"));
  QCOMPARE(QString::fromStdString(TextRemindLater), QString::fromUtf8("Più tardi.."));
}

// The welcome text keeps a CR LF pair between its two sentences in both languages.
void TestLanguages::welcomeHasLineBreak() {
  SetLanguage("en");
  QCOMPARE(QString::fromStdString(TextWelcome),
           QStringLiteral("Welcome to Ritmello\r\nNB: Default Settings will be used at first time start"));
  SetLanguage("it");
  QVERIFY(QString::fromStdString(TextWelcome).startsWith("Benvenuti in Ritmello\r\nNB: Al primo avvio"));
}

// The guiless main suffices because only strings are compared and no widget is built.
QTEST_GUILESS_MAIN(TestLanguages)
#include "test_languages.moc"
