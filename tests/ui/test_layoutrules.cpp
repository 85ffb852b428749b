// SPDX-License-Identifier: GPL-3.0-or-later
#include <QtTest>

#include "ui/main/LayoutRules.h"
#include "ui/main/StatusTexts.h"

using namespace ritmello::ui;

// Table-driven tests for the widget-free layout and status rules: the orientation a window size
// gets, the row, cell and font sizes derived from it, the display panel's inset, and the texts of
// the status and info labels. Each data function lists inputs with expected outputs, and most rows
// sit on both sides of a threshold so that a shifted boundary fails. The T_VIEW metatype
// registration lets the view enum travel through QTest data columns.
Q_DECLARE_METATYPE(T_VIEW)

class TestLayoutRules : public QObject {
  Q_OBJECT
 private slots:
  void views_data();
  void views();
  void rowHeights_data();
  void rowHeights();
  void familyCells_data();
  void familyCells();
  void fontSizes_data();
  void fontSizes();
  void displayInset_data();
  void displayInset();
  void statusWords_data();
  void statusWords();
  void infoAndPosition();
  void numerator_data();
  void numerator();
};

// A width at least equal to the height is Landscape (500x500 too). A height of twice the width or
// more is LongPortrait (400x800). Anything in between is Portrait (400x799, 600x601).
void TestLayoutRules::views_data() {
  QTest::addColumn<int>("w");
  QTest::addColumn<int>("h");
  QTest::addColumn<T_VIEW>("view");
  QTest::newRow("design size") << 669 << 541 << T_VIEW::Landscape;
  QTest::newRow("square") << 500 << 500 << T_VIEW::Landscape;
  QTest::newRow("portrait 400x700") << 400 << 700 << T_VIEW::Portrait;
  QTest::newRow("just under twice as tall") << 400 << 799 << T_VIEW::Portrait;
  QTest::newRow("long portrait 400x800") << 400 << 800 << T_VIEW::LongPortrait;
  QTest::newRow("one unit taller than wide") << 600 << 601 << T_VIEW::Portrait;
}

// The display grid is 50 high in Landscape and 102 in both portrait views.
void TestLayoutRules::views() {
  QFETCH(int, w);
  QFETCH(int, h);
  QFETCH(T_VIEW, view);
  QCOMPARE(ViewFor(w, h), view);
  QCOMPARE(DisplayGridHeight(view), view == T_VIEW::Landscape ? 50 : 102);
}

// Rows come in pairs at each step's upper bound and the next unit: up to 320 gives 40/10, 321 to
// 400 gives 52/12, up to 600 gives 72/14, up to 800 gives 96/16, up to 1024 gives 128/20, and 1025
// already gives 144/24.
void TestLayoutRules::rowHeights_data() {
  QTest::addColumn<int>("height");
  QTest::addColumn<int>("row");
  QTest::addColumn<int>("strip");
  QTest::newRow("100") << 100 << 40 << 10;
  QTest::newRow("320") << 320 << 40 << 10;
  QTest::newRow("321") << 321 << 52 << 12;
  QTest::newRow("400") << 400 << 52 << 12;
  QTest::newRow("401") << 401 << 72 << 14;
  QTest::newRow("600") << 600 << 72 << 14;
  QTest::newRow("601") << 601 << 96 << 16;
  QTest::newRow("800") << 800 << 96 << 16;
  QTest::newRow("801") << 801 << 128 << 20;
  QTest::newRow("1024") << 1024 << 128 << 20;
  QTest::newRow("1025") << 1025 << 144 << 24;
}

void TestLayoutRules::rowHeights() {
  QFETCH(int, height);
  QFETCH(int, row);
  QFETCH(int, strip);
  const RowHeights r = RowHeightsFor(height);
  QCOMPARE(r.controlRow, row);
  QCOMPARE(r.meterStrip, strip);
}

// Cell heights stay between 12 ("very short", 10 high) and 76 ("very wide" and "portrait, tall");
// the other rows show the height limit and the width limit taking over.
void TestLayoutRules::familyCells_data() {
  QTest::addColumn<T_VIEW>("view");
  QTest::addColumn<double>("w");
  QTest::addColumn<double>("h");
  QTest::addColumn<double>("cellW");
  QTest::addColumn<double>("cellH");
  QTest::newRow("landscape, width limits") << T_VIEW::Landscape << 670.0 << 300.0 << 66.0 << 66.0;
  QTest::newRow("landscape, height limits") << T_VIEW::Landscape << 1010.0 << 120.0 << 100.0 << 60.0;
  QTest::newRow("landscape, very short") << T_VIEW::Landscape << 670.0 << 10.0 << 66.0 << 12.0;
  QTest::newRow("landscape, very wide") << T_VIEW::Landscape << 2010.0 << 900.0 << 200.0 << 76.0;
  QTest::newRow("portrait") << T_VIEW::Portrait << 410.0 << 250.0 << 80.0 << 60.0;
  QTest::newRow("portrait, tall") << T_VIEW::Portrait << 410.0 << 900.0 << 80.0 << 76.0;
  QTest::newRow("long portrait") << T_VIEW::LongPortrait << 410.0 << 310.0 << 100.0 << 60.0;
}

void TestLayoutRules::familyCells() {
  QFETCH(T_VIEW, view);
  QFETCH(double, w);
  QFETCH(double, h);
  QFETCH(double, cellW);
  QFETCH(double, cellH);
  const Cell c = FamilyCell(view, w, h);
  QCOMPARE(c.width, cellW);
  QCOMPARE(c.height, cellH);
}

void TestLayoutRules::fontSizes_data() {
  QTest::addColumn<double>("width");
  QTest::addColumn<int>("family");
  QTest::addColumn<int>("control");
  QTest::newRow("80.5 rounds to 80") << 80.5 << 11 << 11;
  QTest::newRow("80.6 rounds to 81") << 80.6 << 13 << 11;
  QTest::newRow("96.5 rounds to 96") << 96.5 << 13 << 11;
  QTest::newRow("97.5 rounds to 98") << 97.5 << 16 << 11;
  QTest::newRow("120.5 rounds to 120") << 120.5 << 16 << 11;
  QTest::newRow("121") << 121.0 << 16 << 13;
  QTest::newRow("160.5 rounds to 160") << 160.5 << 16 << 13;
  QTest::newRow("161.5 rounds to 162") << 161.5 << 16 << 16;
}

void TestLayoutRules::fontSizes() {
  QFETCH(double, width);
  QFETCH(int, family);
  QFETCH(int, control);
  QCOMPARE(FamilyFontSize(width), family);
  QCOMPARE(ControlFontSize(width), control);
}

// With 300-wide panels: 669 leaves (669-600)/2 = 34.5 around two panels side by side. 604 is
// exactly 2×300+4, which is not enough for two, so one is centred: (604-300)/2 = 152. 400 gives
// 50. At 304 (one panel plus four) the given 7.0 comes back unchanged.
void TestLayoutRules::displayInset_data() {
  QTest::addColumn<double>("w");
  QTest::addColumn<double>("inset");
  QTest::newRow("both side by side") << 669.0 << 34.5;
  QTest::newRow("exactly two plus four keeps one per row") << 604.0 << 152.0;
  QTest::newRow("one per row") << 400.0 << 50.0;
  QTest::newRow("too narrow keeps the old inset") << 304.0 << 7.0;
}

void TestLayoutRules::displayInset() {
  QFETCH(double, w);
  QFETCH(double, inset);
  QCOMPARE(DisplayInset(w, 300, 7.0), inset);
}

// Channels heard: 0 STANDARD, 1 VARIATION, 4 INTRO, 6 END, 8 fill, 10 PERCS;
// -1 for a count-in. While playing the word is the section heard, whatever
// the main section selected for later.
void TestLayoutRules::statusWords_data() {
  QTest::addColumn<bool>("open");
  QTest::addColumn<int>("activity");
  QTest::addColumn<QList<int>>("heard");
  QTest::addColumn<int>("section");
  QTest::addColumn<QString>("text");
  // Stopped with the output open reads "Ready" plus the selected section, STD for 0 and VAR for 1.
  QTest::newRow("ready std") << true << 0 << QList<int>{} << 0 << "Ready STD";
  QTest::newRow("ready var") << true << 0 << QList<int>{} << 1 << "Ready VAR";
  QTest::newRow("playing var") << true << 1 << QList<int>{1} << 1 << "Playing VAR";
  QTest::newRow("intro heard, standard selected") << true << 1 << QList<int>{4} << 0
                                                  << "Playing INTRO";
  QTest::newRow("variation waits, standard heard") << true << 1 << QList<int>{0, 10} << 1
                                                   << "Playing STD";
  QTest::newRow("fill heard") << true << 1 << QList<int>{8} << 1 << "Playing FILL";
  QTest::newRow("end heard") << true << 1 << QList<int>{6} << 0 << "Playing END";
  QTest::newRow("count-in") << true << 1 << QList<int>{-1} << 0 << "Playing COUNT-IN";
  // Playing with no channel heard yet gives the bare word, with no section.
  QTest::newRow("before the first beat") << true << 1 << QList<int>{} << 1 << "Playing";
  // Activity 2 with an open output reads as an invalid device yet still names the selected
  // section. A closed output drops the section word whatever the activity.
  QTest::newRow("stalled") << true << 2 << QList<int>{} << 0 << "Invalid Device STD";
  QTest::newRow("no device, stopped") << false << 0 << QList<int>{} << 0 << "Invalid Device";
  // The output failed to open: a playing stream must not claim to be heard.
  QTest::newRow("output not open, playing") << false << 1 << QList<int>{1} << 1
                                            << "Invalid Device";
}

void TestLayoutRules::statusWords() {
  QFETCH(bool, open);
  QFETCH(int, activity);
  QFETCH(QList<int>, heard);
  QFETCH(int, section);
  QFETCH(QString, text);
  // The table's list is unpacked into a Heard: negative entries set the count-in flag and the rest
  // switch on that channel index.
  Heard h;
  h.playing = activity == 1;
  for (int c : heard) {
    if (c < 0) h.countIn = true;
    else h.channelOn[c] = true;
  }
  QCOMPARE(QString::fromStdString(StatusText(open, activity, h, section)), text);
}

// Signature and tempo are separated by two spaces; the position is "heard/total" with no padding.
void TestLayoutRules::infoAndPosition() {
  QCOMPARE(QString::fromStdString(InfoText("4/4", 120)), QStringLiteral("4/4  Tempo:120"));
  QCOMPARE(QString::fromStdString(InfoText("12/8", 60)), QStringLiteral("12/8  Tempo:60"));
  QCOMPARE(QString::fromStdString(PosText(0, 4)), QStringLiteral("0/4"));
  QCOMPARE(QString::fromStdString(PosText(8, 8)), QStringLiteral("8/8"));
}

// The count before the slash is read, a bare number counts whole, and an empty string yields 0.
void TestLayoutRules::numerator_data() {
  QTest::addColumn<QString>("sig");
  QTest::addColumn<int>("n");
  QTest::newRow("4/4") << "4/4" << 4;
  QTest::newRow("3/4") << "3/4" << 3;
  QTest::newRow("12/8") << "12/8" << 12;
  QTest::newRow("no slash") << "6" << 6;
  QTest::newRow("empty") << "" << 0;
}

void TestLayoutRules::numerator() {
  QFETCH(QString, sig);
  QFETCH(int, n);
  QCOMPARE(Numerator(sig.toStdString()), n);
}

QTEST_GUILESS_MAIN(TestLayoutRules)
#include "test_layoutrules.moc"
