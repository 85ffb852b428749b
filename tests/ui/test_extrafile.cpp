// SPDX-License-Identifier: GPL-3.0-or-later
// The extra file panel inside the main window: kinds, sizes, the upper row,
// the not-found message, the relayout rules, the viewers, the file chooser
// and the bad inputs a musician's folder can hold.
#include <QBuffer>
#include <QFile>
#include <QtEndian>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfView>
#include <QPdfWriter>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QThreadPool>
#include <QtTest>

#include "FakeBackend.h"
#include "library/FixedText.h"
#include "ui/main/AppGlobals.h"
#include "ui/main/ExtraFilePanel.h"
#include "ui/main/FlowGrid.h"
#include "ui/main/MainW.h"
#include "ui/main/Style.h"
#include "ui/windows/BigDisplay.h"
#include "windows/WindowsTestSupport.h"

using namespace ritmello;
using namespace ritmello::ui;
using ritmello::ui::test::FakeBackend;
using ritmello::ui::test::FakeSink;

Q_DECLARE_METATYPE(ritmello::ui::ExtraKind)

class TestExtraFile : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();

  void kinds_data();
  void kinds();
  void pdfFullReducedClosed();
  void upperRowIcon();
  void notFoundShowsOnce_data();
  void notFoundShowsOnce();
  void resizeAndCloseRequest();
  void familyStyleAndNewSlot();
  void pictureFitsKeepingAspect();
  void textAndHtml();
  void htmlNeverFetchesRemote();
  void pdfScrollsAndKeysStayWithWindow();
  void wordProcessorOffersDesktop();
  void badInputs_data();
  void badInputs();
  void chooserStoredWithUserSlot();
  void chooserCancelAndTooLong();
  void shots();

 private:
  QString Fixture(const QString& name, const QByteArray& bytes) const;
  QString Png(const QString& name, int w, int h) const;
  QString TwoPagePdf(const QString& name) const;
  static QByteArray EncryptedPdf();
  static QByteArray HugePngHeader();
  void Open(const QString& path);
  void Tick() { win_->Timer1Timer(); }
  QWidget* Find(const char* name) const;
  ExtraFilePanel* Panel() const { return win_->PanelExtraFile(); }
  int ControlsTop() const;
  int ChartBottom() const;
  PanelIcon* Icon(const char* name) const;

  QTemporaryDir home_;
  QTemporaryDir files_;
  FakeSink sink_;
  std::unique_ptr<FakeBackend> backend_;
  std::unique_ptr<FormMain> win_;
};

void TestExtraFile::initTestCase() {
  QVERIFY(home_.isValid());
  QVERIFY(files_.isValid());
  qputenv("HOME", home_.path().toUtf8());
  library::SetMessageSink(&sink_);
}

void TestExtraFile::init() {
  test::ResetProgramState(home_);
  ConfirmExit = false;
  sink_.messages.clear();
  backend_ = std::make_unique<FakeBackend>();
  win_ = std::make_unique<FormMain>(*backend_);
  win_->resize(669, 541);
  win_->show();
  QVERIFY(QTest::qWaitForWindowExposed(win_.get()));
  for (QTimer* t : {&win_->Timer1(), &win_->TimerLed(), &win_->TimerCtrls(), &win_->TimerInit()}) {
    t->stop();
  }
  Tick();  // the first layout
  backend_->calls.clear();
}

void TestExtraFile::cleanup() {
  ConfirmExit = false;
  ExtraFilePanel::SetFileChooser({});
  ExtraFilePanel::SetUrlOpener({});
  win_.reset();
  backend_.reset();
}

QString TestExtraFile::Fixture(const QString& name, const QByteArray& bytes) const {
  const QString path = files_.filePath(name);
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(path));
  f.write(bytes);
  return path;
}

QString TestExtraFile::Png(const QString& name, int w, int h) const {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  QPainter p(&image);
  p.fillRect(0, 0, w / 2, h, Qt::yellow);
  p.end();
  const QString path = files_.filePath(name);
  if (!image.save(path, "PNG")) qFatal("cannot write %s", qPrintable(path));
  return path;
}

// A chord chart of two pages, written with Qt's own PDF writer.
QString TestExtraFile::TwoPagePdf(const QString& name) const {
  const QString path = files_.filePath(name);
  QPdfWriter writer(path);
  writer.setPageSize(QPageSize(QPageSize::A4));
  QPainter p(&writer);
  QFont f = p.font();
  f.setPointSize(28);
  p.setFont(f);
  const char* lines[] = {"Autumn Leaves  (Am)", "| Am7 | D7 | Gmaj7 | Cmaj7 |",
                         "| F#m7b5 | B7 | Em | Em |"};
  for (int page = 1; page <= 2; ++page) {
    int y = 1200;
    p.drawText(600, y, QStringLiteral("Page %1").arg(page));
    for (const char* line : lines) p.drawText(600, y += 1000, QString::fromLatin1(line));
    if (page == 1) writer.newPage();
  }
  p.end();
  return path;
}

// A one-page PDF locked by the standard security handler with a user
// password that is not empty.
QByteArray TestExtraFile::EncryptedPdf() {
  const QByteArray key32 = QByteArray(32, '\x5a').toHex();
  const QList<QByteArray> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
      "<< /Filter /Standard /V 1 /R 2 /O <" + key32 + "> /U <" + key32 + "> /P -4 >>",
  };
  QByteArray pdf = "%PDF-1.4\n";
  QList<int> offsets;
  for (int i = 0; i < objects.size(); ++i) {
    offsets << pdf.size();
    pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const int xref = pdf.size();
  pdf += "xref\n0 5\n0000000000 65535 f \n";
  for (int at : offsets) pdf += QByteArray::number(at).rightJustified(10, '0') + " 00000 n \n";
  pdf += "trailer\n<< /Size 5 /Root 1 0 R /Encrypt 4 0 R /ID [<0123456789abcdef0123456789abcdef>"
         " <0123456789abcdef0123456789abcdef>] >>\nstartxref\n" +
         QByteArray::number(xref) + "\n%%EOF\n";
  return pdf;
}

QByteArray TestExtraFile::HugePngHeader() {
  const auto crc32 = [](const QByteArray& bytes) {
    quint32 c = 0xFFFFFFFFu;
    for (char ch : bytes) {
      c ^= static_cast<quint8>(ch);
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
  };
  QByteArray ihdr("IHDR");
  char fields[13] = {};
  qToBigEndian<quint32>(20000, fields);
  qToBigEndian<quint32>(20000, fields + 4);
  fields[8] = 8;  // bit depth
  fields[9] = 2;  // RGB
  ihdr.append(fields, 13);
  char length[4];
  qToBigEndian<quint32>(13, length);
  char crc[4];
  qToBigEndian<quint32>(crc32(ihdr), crc);
  const QByteArray idat = QByteArray("IDAT") + QByteArray(16, '\0');
  char idatLength[4];
  qToBigEndian<quint32>(16, idatLength);
  char idatCrc[4];
  qToBigEndian<quint32>(crc32(idat), idatCrc);
  return QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(length, 4) + ihdr + QByteArray(crc, 4) +
         QByteArray(idatLength, 4) + idat + QByteArray(idatCrc, 4);
}

QWidget* TestExtraFile::Find(const char* name) const {
  auto* w = win_->findChild<QWidget*>(QString::fromLatin1(name));
  if (w == nullptr) qFatal("no widget %s", name);
  return w;
}

// Where the performance controls begin: the upper row when shown, else the
// lower one.
int TestExtraFile::ControlsTop() const {
  const QWidget* upper = Find("LayoutCupper");
  return upper->isHidden() ? Find("LayoutCBottom")->y() : upper->y();
}

// Where a full-size chart ends: above the stage display's strip.
int TestExtraFile::ChartBottom() const {
  return ControlsTop() - StageStripHeight(win_->height());
}

// What loading a user slot with this file does, then the 75 ms tick.
void TestExtraFile::Open(const QString& path) {
  win_->RequestExtraFile(path.toStdString());
  Tick();
}

void TestExtraFile::kinds_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<ExtraKind>("kind");
  QTest::newRow("JPG") << "/a/Chart.JPG" << ExtraKind::Picture;
  QTest::newRow("jpg") << "/a/chart.jpg" << ExtraKind::Picture;
  QTest::newRow("jpe") << "/a/chart.jpe" << ExtraKind::Picture;
  QTest::newRow("jpeg is no kind") << "/a/chart.jpeg" << ExtraKind::Other;
  QTest::newRow("png bmp gif") << "a.png" << ExtraKind::Picture;
  QTest::newRow("bmp") << "a.Bmp" << ExtraKind::Picture;
  QTest::newRow("gif") << "a.gif" << ExtraKind::Picture;
  QTest::newRow("name not extension") << "/a/notesjpg" << ExtraKind::Picture;
  QTest::newRow("txt") << "lyrics.txt" << ExtraKind::Text;
  QTest::newRow("html") << "lyrics.HTML" << ExtraKind::Html;
  QTest::newRow("htm is no kind") << "lyrics.htm" << ExtraKind::Other;
  QTest::newRow("pdf") << "chart.Pdf" << ExtraKind::Pdf;
  QTest::newRow("doc") << "chart.doc" << ExtraKind::WordProcessor;
  QTest::newRow("docx") << "chart.DOCX" << ExtraKind::WordProcessor;
  QTest::newRow("rft") << "chart.rft" << ExtraKind::WordProcessor;
  QTest::newRow("rtf is no kind") << "chart.rtf" << ExtraKind::Other;
  QTest::newRow("pdf inside the name") << "chart.pdf.bak" << ExtraKind::Other;
  QTest::newRow("short") << "df" << ExtraKind::Other;
  QTest::newRow("empty") << "" << ExtraKind::Other;
}

void TestExtraFile::kinds() {
  QFETCH(QString, name);
  QFETCH(ExtraKind, kind);
  QCOMPARE(ExtraKindOf(name), kind);
}

PanelIcon* TestExtraFile::Icon(const char* name) const {
  return win_->findChild<PanelIcon*>(QString::fromLatin1(name));
}

void TestExtraFile::pdfFullReducedClosed() {
  const QString pdf = TwoPagePdf("chart.pdf");
  Open(pdf);
  ExtraFilePanel* panel = Panel();
  // Full size: over the caption bar, beat lights, display and bank grid,
  // with the upper row gone and START to END below.
  QVERIFY(panel->isVisible());
  QCOMPARE(panel->ShownExtraFile(), pdf);
  QVERIFY(Find("LayoutCupper")->isHidden());
  QCOMPARE(panel->geometry(), QRect(0, 0, win_->width(), ChartBottom()));
  QCOMPARE(Icon("ImageFullSCr")->Rotation(), 180.0);
  QCOMPARE(Icon("ImageFullSCr")->Opacity(), 0.7);
  QVERIFY(Icon("ImageExCtrls")->isVisible());
  QVERIFY(Icon("ImageCloseText")->isVisible());
  // The icons keep their distance to the right and bottom edges.
  QCOMPARE(Icon("ImageFullSCr")->geometry(), QRect(win_->width() - 62, 43, 59, 49));
  QCOMPARE(Icon("ImageCloseText")->geometry(),
           QRect(win_->width() - 62, panel->height() - 51, 60, 50));
  // The document comes 200 ms later.
  QVERIFY(panel->TimerWeb().isActive());
  QCOMPARE(panel->TimerWeb().interval(), 200);
  panel->TimerWebTimer();
  QVERIFY(!panel->TimerWeb().isActive());
  auto* view = win_->findChild<QPdfView*>("PdfExtraFile");
  QVERIFY(view->isVisible());
  QCOMPARE(view->document()->pageCount(), 2);
  QCOMPARE(view->zoomMode(), QPdfView::ZoomMode::FitToWidth);

  // The size icon: a box of at most 180 x 100 beside the stage display,
  // clear of the caption bar, the upper row back.
  QTest::mouseClick(Icon("ImageFullSCr"), Qt::LeftButton);
  QVERIFY(panel->ExtraReduced());
  QVERIFY(panel->width() <= 180 && panel->height() <= 100);
  QVERIFY(panel->y() >= Find("layoutcaptions")->geometry().bottom());
  QCOMPARE(Icon("ImageFullSCr")->Rotation(), 0.0);
  QVERIFY(!Icon("ImageExCtrls")->isVisible());
  QVERIFY(!Icon("ImageCloseText")->isVisible());
  QVERIFY(!Find("LayoutCupper")->isHidden());
  // A click anywhere on the box, even over the small document, restores it.
  QTest::mouseClick(win_->windowHandle(), Qt::LeftButton, {},
                    panel->geometry().topLeft() + QPoint(40, 50));
  QVERIFY(!panel->ExtraReduced());
  QCOMPARE(panel->width(), win_->width());
  // The size icon from full size leaves the upper row hidden.
  QVERIFY(Find("LayoutCupper")->isHidden() == false);
  QTest::mouseClick(Icon("ImageFullSCr"), Qt::LeftButton);
  QTest::mouseClick(Icon("ImageFullSCr"), Qt::LeftButton);
  QVERIFY(!panel->ExtraReduced());
  QVERIFY(Find("LayoutCupper")->isHidden());

  // The close icon: closed, the request cleared, no message at the next
  // hand-over, and the bank grid laid out again.
  QTest::mouseClick(Icon("ImageCloseText"), Qt::LeftButton);
  QVERIFY(panel->isHidden());
  QVERIFY(win_->ExtraFileRequest.isEmpty());
  QVERIFY(!Find("LayoutCupper")->isHidden());
  QVERIFY(win_->RelayoutPending());
  Tick();
  QVERIFY(panel->isHidden());
  QCOMPARE(panel->ShownExtraFile(), QString());
  QVERIFY(sink_.messages.isEmpty());
}

void TestExtraFile::upperRowIcon() {
  Open(Png("chart.png", 40, 20));
  ExtraFilePanel* panel = Panel();
  QTest::mouseClick(Icon("ImageExCtrls"), Qt::LeftButton);
  QVERIFY(!Find("LayoutCupper")->isHidden());
  // The panel ends where the upper row begins, now and after the relayout.
  QCOMPARE(panel->geometry().bottom() + 1, ChartBottom());
  Tick();
  QCOMPARE(panel->geometry().bottom() + 1, ChartBottom());
  QTest::mouseClick(Icon("ImageExCtrls"), Qt::LeftButton);
  QVERIFY(Find("LayoutCupper")->isHidden());
  Tick();
  QCOMPARE(panel->geometry().bottom() + 1, ChartBottom());
  QVERIFY(!panel->ExtraReduced());
}

void TestExtraFile::notFoundShowsOnce_data() {
  QTest::addColumn<QString>("name");
  QTest::newRow("missing") << files_.filePath("gone.pdf");
  QTest::newRow("directory") << files_.path();
  QFile::link(files_.filePath("nowhere.png"), files_.filePath("dangling.png"));
  QTest::newRow("link to a missing target") << files_.filePath("dangling.png");
}

void TestExtraFile::notFoundShowsOnce() {
  QFETCH(QString, name);
  // Wide and low: the bank buttons take their height from the grid's.
  win_->resize(1200, 320);
  Tick();
  auto* grid = win_->findChild<FlowGrid*>("GridLayoutFamily");
  const double bankHeight = grid->ItemHeight();
  // Opened over a shown file, whose upper row must come back, with the bank
  // buttons laid out for it again.
  Open(Png("shown.png", 40, 20));
  QVERIFY(Panel()->isVisible());
  QVERIFY(grid->ItemHeight() > bankHeight);
  Open(name);
  Tick();
  Tick();
  QCOMPARE(sink_.messages, QStringList{"File \"" + name + "\" Not Found!"});
  QVERIFY(Panel()->isHidden());
  QVERIFY(!Find("LayoutCupper")->isHidden());
  QCOMPARE(grid->ItemHeight(), bankHeight);
}

void TestExtraFile::resizeAndCloseRequest() {
  Open(TwoPagePdf("chart.pdf"));
  ExtraFilePanel* panel = Panel();
  // Full: follows the window's width, and its new layout.
  win_->resize(900, 700);
  QCOMPARE(panel->width(), 900);
  Tick();
  QCOMPARE(panel->geometry(), QRect(0, 0, 900, ChartBottom()));
  // The close request reduces the panel before the confirmation ...
  ConfirmExit = true;
  win_->close();
  QVERIFY(panel->isVisible());
  QVERIFY(panel->ExtraReduced());
  QVERIFY(Find("PanelExit")->isVisible());
  // ... and a second one closes it.
  win_->close();
  QVERIFY(panel->isHidden());
  QVERIFY(win_->ExtraFileRequest.isEmpty());
  Find("PanelExit")->hide();
  // Closed means closed: a file the next slot asks for survives a resize
  // that comes before the hand-over.
  const QString later = Png("later.png", 40, 20);
  win_->RequestExtraFile(later.toStdString());
  win_->resize(910, 700);
  QCOMPARE(win_->ExtraFileRequest, later);

  // A resize closes a reduced panel and forgets its file.
  Open(Png("chart.png", 40, 20));
  QTest::mouseClick(Icon("ImageFullSCr"), Qt::LeftButton);
  QVERIFY(panel->ExtraReduced());
  win_->resize(800, 600);
  QVERIFY(panel->isHidden());
  QVERIFY(win_->ExtraFileRequest.isEmpty());
  // A file requested after that close is not lost to the next resize.
  const QString next = Png("next.png", 40, 20);
  win_->RequestExtraFile(next.toStdString());
  win_->resize(820, 600);
  QCOMPARE(win_->ExtraFileRequest, next);
  Tick();
  QVERIFY(panel->isVisible());
  QVERIFY(sink_.messages.isEmpty());
}

void TestExtraFile::familyStyleAndNewSlot() {
  const QString first = Png("first.png", 40, 20);
  Open(first);
  // A family style leaves the file as it is.
  win_->ApplyStyle(2, 3);
  Tick();
  QVERIFY(Panel()->isVisible());
  QCOMPARE(Panel()->ShownExtraFile(), first);
  // A slot with another file replaces it; a slot with none closes it.
  const QString txt = Fixture("words.txt", "la la la\n");
  Open(txt);
  QCOMPARE(Panel()->ShownExtraFile(), txt);
  QVERIFY(Panel()->TimerWeb().isActive());
  Open(QString());
  QVERIFY(Panel()->isHidden());
  QVERIFY(!Find("LayoutCupper")->isHidden());
  QVERIFY(sink_.messages.isEmpty());
}

void TestExtraFile::pictureFitsKeepingAspect() {
  Open(Png("wide.png", 400, 100));
  auto* view = win_->findChild<PictureView*>("ImageExtraFile");
  QVERIFY(view->isVisible());
  QVERIFY(!Find("WebBrowser1")->isVisible());
  QTRY_VERIFY(!view->Picture().isNull());
  QCOMPARE(view->Picture().size(), QSize(400, 100));
  QCOMPARE(view->geometry(), Panel()->rect());
  // Drawn across the full width, a quarter of that high, centred.
  const QImage shot = view->grab().toImage();
  const int w = shot.width();
  const int h = shot.height();
  QCOMPARE(QColor(shot.pixel(2, h / 2)), QColor(Qt::yellow));
  QCOMPARE(QColor(shot.pixel(w - 3, h / 2)), QColor(Qt::darkCyan));
  QCOMPARE(QColor(shot.pixel(w / 4, h / 2 - w / 8 + 3)), QColor(Qt::yellow));
  QVERIFY(QColor(shot.pixel(w / 4, h / 2 - w / 8 - 3)) != QColor(Qt::yellow));

  // A large photo is decoded away from the window, to a bounded size.
  Open(Png("large.png", 6000, 1500));
  QVERIFY(view->Picture().isNull());
  QTRY_VERIFY_WITH_TIMEOUT(!view->Picture().isNull(), 10000);
  QCOMPARE(view->Picture().size(), QSize(kPictureDecodeSide, kPictureDecodeSide / 4));
  // A picture still decoding when the next slot's file comes is dropped.
  Open(Png("late.png", 6000, 1500));
  Open(Fixture("next.txt", "next"));
  QThreadPool::globalInstance()->waitForDone();
  QCoreApplication::processEvents();
  QVERIFY(view->Picture().isNull());
}

void TestExtraFile::textAndHtml() {
  const struct {
    const char* name;
    QByteArray bytes;
    QString shown;
  } cases[] = {
      {"utf8.txt", "Strofa: \xce\xb1\xce\xb2 \xe6\xad\x8c <b>not bold</b>\n",
       QString::fromUtf8("Strofa: \u03b1\u03b2 \u6b4c <b>not bold</b>")},
      {"latin1.txt", "Caf\xe9 cr\xe8me\n", QString::fromUtf8("Caf\u00e9 cr\u00e8me")},
      {"bom16.txt", QByteArray("\xff\xfeO\0k\0", 6), QStringLiteral("Ok")},
      {"page.html", "<html><body><h1>Verse</h1><p>G <i>D</i> Em</p></body></html>",
       QStringLiteral("Verse\nG D Em")},
  };
  for (const auto& c : cases) {
    Open(Fixture(QString::fromLatin1(c.name), c.bytes));
    Panel()->TimerWebTimer();
    auto* view = win_->findChild<QTextBrowser*>("TextExtraFile");
    QVERIFY2(view->isVisible(), c.name);
    QCOMPARE(view->toPlainText().trimmed(), c.shown);
    QVERIFY(view->isReadOnly());
  }
  // A text too long to read whole shows its beginning and says so; one
  // endless line does not hold up the window.
  Open(Fixture("long.txt", QByteArray(3 * 1024 * 1024, 'x')));
  Panel()->TimerWebTimer();
  QVERIFY(win_->findChild<QTextBrowser*>("TextExtraFile")->toPlainText().endsWith(
      "only its beginning is shown.]"));
  // Cut in the middle of a letter, UTF-8 stays UTF-8.
  Open(Fixture("cut.txt", "a" + QByteArray("\xc3\xa9").repeated(100 * 1024)));
  Panel()->TimerWebTimer();
  QVERIFY(win_->findChild<QTextBrowser*>("TextExtraFile")->toPlainText().startsWith(
      QString::fromUtf8("a\u00e9\u00e9")));
  for (const QByteArray& word : {QByteArray("x"), QByteArray("word ")}) {
    Open(Fixture("long.html", "<p>" + word.repeated(3 * 1024 * 1024 / word.size())));
    Panel()->TimerWebTimer();
  }
  Open(Fixture("words.txt", "words"));
  Panel()->TimerWebTimer();

  // With the focus on the text, Page Down scrolls it; the space bar, which a
  // text view would take for itself, still starts the style.
  auto* view = win_->findChild<QTextBrowser*>("TextExtraFile");
  view->setFocus();
  QTest::keyClick(view, Qt::Key_Space);
  QCOMPARE(backend_->calls, QStringList{"StartStyle"});
  // The text, which takes clicks for selecting, lets them through to the
  // small box, so a click on it brings the full size back.
  QTest::mouseClick(Icon("ImageFullSCr"), Qt::LeftButton);
  QVERIFY(Panel()->ExtraReduced());
  QVERIFY(view->isVisible());
  QTest::mouseClick(win_->windowHandle(), Qt::LeftButton, {},
                    Panel()->geometry().topLeft() + QPoint(40, 50));
  QVERIFY(!Panel()->ExtraReduced());
}

// The document's pictures may come from beside it; nothing is ever asked of
// the network, even when the page wants a remote picture, script or style.
void TestExtraFile::htmlNeverFetchesRemote() {
  QTcpServer server;
  QVERIFY(server.listen(QHostAddress::LocalHost));
  int connections = 0;
  connect(&server, &QTcpServer::newConnection, [&] { ++connections; });
  const QString remote = QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort());
  Png("local.png", 30, 10);
  const QString html = QStringLiteral(
      "<html><head><link rel=stylesheet href='%1/s.css'><script src='%1/x.js'></script></head>"
      "<body><img src='local.png'><img src='%1/remote.png'><a href='%1/page'>link</a></body></html>")
      .arg(remote);
  Open(Fixture("remote.html", html.toUtf8()));
  Panel()->TimerWebTimer();
  auto* view = win_->findChild<QTextBrowser*>("TextExtraFile");
  QVERIFY(view->loadResource(QTextDocument::ImageResource, QUrl("local.png")).isValid());
  QVERIFY(!view->loadResource(QTextDocument::ImageResource, QUrl(remote + "/remote.png")).isValid());
  QVERIFY(!view->loadResource(QTextDocument::HtmlResource, QUrl(remote + "/page")).isValid());
  // Following the link does not navigate anywhere.
  // A fetch would have connected by the time the click returns: the
  // kernel completes a connect to this host at once, and the check below
  // asks it directly instead of waiting for the server's notifier.
  emit view->anchorClicked(QUrl(remote + "/page"));
  QCoreApplication::processEvents();
  QVERIFY(!server.waitForNewConnection(0));
  QCOMPARE(connections, 0);
  QVERIFY(view->toPlainText().contains("link"));
}

void TestExtraFile::pdfScrollsAndKeysStayWithWindow() {
  Open(TwoPagePdf("chart.pdf"));
  Panel()->TimerWebTimer();
  auto* view = win_->findChild<QPdfView*>("PdfExtraFile");
  QScrollBar* bar = view->verticalScrollBar();
  QTRY_VERIFY(bar->maximum() > 0);
  QCOMPARE(bar->value(), 0);
  // Page Down belongs to the tempo while the window has the focus.
  win_->setFocus();
  QTest::keyClick(win_.get(), Qt::Key_PageDown);
  QCOMPARE(backend_->calls, QStringList{"TempoStepDown"});
  QCOMPARE(bar->value(), 0);
  // A click on the chart gives it the focus: Page Down scrolls it, while
  // the space bar still starts the style.
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(50, 50));
  QVERIFY(view->hasFocus());
  backend_->calls.clear();
  QTest::keyClick(view, Qt::Key_PageDown);
  QVERIFY(bar->value() > 0);
  QTest::keyClick(view, Qt::Key_Space);
  QCOMPARE(backend_->calls, QStringList{"StartStyle"});
  const int afterKeys = bar->value();
  QWheelEvent wheel(QPointF(50, 50), view->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, -240),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(view->viewport(), &wheel);
  QVERIFY(bar->value() > afterKeys);
  // A press on the window's own controls gives the keys back to them.
  QTest::mousePress(Find("ButtonTap"), Qt::LeftButton);
  QTest::mouseRelease(Find("ButtonTap"), Qt::LeftButton);
  QVERIFY(!view->hasFocus());
  backend_->calls.clear();
  QTest::keyClick(win_.get(), Qt::Key_PageUp);
  QVERIFY(backend_->calls.contains("TempoStepUp"));
}

void TestExtraFile::wordProcessorOffersDesktop() {
  // A path of 255 characters, the most a user slot keeps, with blanks,
  // quotes and non-Latin letters, reaches the desktop as one file URL,
  // untouched by any shell.
  const int room = 255 - static_cast<int>(files_.path().size()) - 1 - 5;
  const QString name =
      QString::fromUtf8("Canci\u00f3n \"d'amore\" \u6b4c $(rm -rf x) ").repeated(10).left(room) +
      QStringLiteral(".docx");
  const QString path = Fixture(name, "PK\3\4 not really a document");
  QCOMPARE(path.size(), 255);
  QList<QUrl> opened;
  ExtraFilePanel::SetUrlOpener([&](const QUrl& url) {
    opened << url;
    return true;
  });
  Open(path);
  Panel()->TimerWebTimer();
  QVERIFY(Panel()->Note().contains("word-processor"));
  auto* open = win_->findChild<QPushButton*>("ButtonOpenExternal");
  QVERIFY(open->isVisible());
  QTest::mouseClick(open, Qt::LeftButton);
  QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(path)});
  QCOMPARE(opened.first().toLocalFile(), path);
}

void TestExtraFile::badInputs_data() {
  QTest::addColumn<QString>("path");
  QTest::addColumn<QString>("note");

  QTest::newRow("zero-byte picture") << Fixture("empty.png", {}) << "cannot be shown";
  QByteArray png;
  {
    QBuffer b(&png);
    b.open(QIODevice::WriteOnly);
    QImage(300, 300, QImage::Format_RGB32).save(&b, "PNG");
  }
  QTest::newRow("truncated picture") << Fixture("cut.png", png.left(png.size() / 3)) << "cannot be shown";
  // A PNG whose header claims 20000 x 20000 pixels (1.6 GB decoded).
  QTest::newRow("huge picture") << Fixture("huge.png", HugePngHeader()) << "too large to show (20000";
  QTest::newRow("damaged pdf") << Fixture("damaged.pdf", "%PDF-1.4\n1 0 obj << /Type /Cat")
                               << "damaged or not a PDF";
  QTest::newRow("protected pdf") << Fixture("locked.pdf", EncryptedPdf()) << "protected by a password"
                                ;
  QTest::newRow("other kind") << Fixture("chart.jpeg", "whatever") << "does not show this kind";
}

void TestExtraFile::badInputs() {
  QFETCH(QString, path);
  QFETCH(QString, note);
  Open(path);
  QVERIFY(Panel()->isVisible());
  if (Panel()->TimerWeb().isActive()) Panel()->TimerWebTimer();
  QTRY_VERIFY(!Panel()->PictureLoading());
  QVERIFY2(Panel()->Note().contains(note), qPrintable(Panel()->Note()));
  QVERIFY(sink_.messages.isEmpty());
  // Still responsive: the next file shows.
  const QString next = Png("after.png", 20, 20);
  Open(next);
  QTRY_VERIFY(!win_->findChild<PictureView*>("ImageExtraFile")->Picture().isNull());
  QVERIFY(Panel()->Note().isEmpty());
}

// "File [...]" picks a chart; stored into USER 1 with the style, it comes
// back with the slot after the bank is read again from its file.
void TestExtraFile::chooserStoredWithUserSlot() {
  const QString pdf = TwoPagePdf(QString::fromUtf8("Autunno \u6b4c.pdf"));
  QString askedFolder;
  ExtraFilePanel::SetFileChooser([&](QWidget*, const QString& folder, const QString& filter) {
    askedFolder = folder;
    if (!filter.contains("*.pdf")) return QString();
    return pdf;
  });
  QTest::mouseClick(Find("ButtonFile"), Qt::LeftButton);
  QCOMPARE(win_->ExtraFileRequest, pdf);
  // The current style keeps it at once (a style from a user-bank slot
  // writes its bank then; see the user bank tests).
  QCOMPARE(backend_->calls.filter("KeepExtraFile"), QStringList{"KeepExtraFile " + pdf});
  Tick();
  QVERIFY(Panel()->isVisible());
  QCOMPARE(Panel()->ShownExtraFile(), pdf);
  // The next choice starts in the chart's folder.
  ExtraFilePanel::SetFileChooser([&](QWidget*, const QString& folder, const QString&) {
    askedFolder = folder;
    return QString();
  });
  QTest::mouseClick(Find("ButtonFile"), Qt::LeftButton);
  QCOMPARE(askedFolder, files_.path());

  engine::PlayerState.CurBank = 1;
  engine::PlayerState.CurStyle = 2;
  FormDisplay browser(*win_);
  browser.BankButtonPressed(library::kFirstUserBankNumber, Qt::RightButton);
  browser.PanelStyleSelectClick(0);
  browser.hide();

  library::EmptyUserBank(0);
  QCOMPARE(library::LoadUserBank(0), library::BankLoadResult::Loaded);
  const library::UserBankSlot slot = library::ReadUserSlot(0, 0);
  QCOMPARE(QString::fromStdU16String(std::u16string(library::TextView(slot.ExtraFile))), pdf);

  // A fresh start loads the slot: the chart is shown again.
  win_.reset();
  backend_ = std::make_unique<FakeBackend>();
  win_ = std::make_unique<FormMain>(*backend_);
  win_->resize(669, 541);
  win_->show();
  win_->Timer1().stop();
  win_->RequestExtraFile(library::ToUtf8(slot.ExtraFile));
  Tick();
  QCOMPARE(Panel()->ShownExtraFile(), pdf);
  Panel()->TimerWebTimer();
  QCOMPARE(win_->findChild<QPdfView*>("PdfExtraFile")->document()->pageCount(), 2);
}

void TestExtraFile::chooserCancelAndTooLong() {
  const QString shown = Png("shown.png", 20, 20);
  Open(shown);
  QString answer;
  ExtraFilePanel::SetFileChooser([&](QWidget*, const QString&, const QString&) { return answer; });
  // Cancel changes nothing.
  QTest::mouseClick(Find("ButtonFile"), Qt::LeftButton);
  QCOMPARE(win_->ExtraFileRequest, shown);
  // The file in the small box chosen again comes back to full size.
  QTest::mouseClick(Icon("ImageFullSCr"), Qt::LeftButton);
  answer = shown;
  QTest::mouseClick(Find("ButtonFile"), Qt::LeftButton);
  QVERIFY(!Panel()->ExtraReduced());
  QVERIFY(Panel()->isVisible());
  // A path a user slot could not keep whole is refused, saying why.
  answer = QStringLiteral("/") + QString(251, QChar(u'\u00e9')) + QStringLiteral(".pdf");
  QCOMPARE(answer.size(), 256);
  QTest::mouseClick(Find("ButtonFile"), Qt::LeftButton);
  QCOMPARE(win_->ExtraFileRequest, shown);
  QCOMPARE(sink_.messages.size(), 1);
  QVERIFY(sink_.messages.first().contains("longer than 255"));
  answer.chop(1);  // 255 is kept
  QTest::mouseClick(Find("ButtonFile"), Qt::LeftButton);
  QCOMPARE(win_->ExtraFileRequest, answer);
}

// Pictures for looking at the panel, when RITMELLO_UI_SHOTS names a folder.
void TestExtraFile::shots() {
  const QString dir = qEnvironmentVariable("RITMELLO_UI_SHOTS");
  if (dir.isEmpty()) QSKIP("RITMELLO_UI_SHOTS not set");
  ApplyStyleSheet(*qApp);
  const auto shoot = [&](const QString& name) {
    QTest::qWait(400);
    win_->grab().save(dir + "/" + name + ".png");
  };
  Open(TwoPagePdf("chart.pdf"));
  Panel()->TimerWebTimer();
  shoot("pdf-full");
  QTest::mouseClick(Icon("ImageExCtrls"), Qt::LeftButton);
  Tick();
  shoot("pdf-full-upper-row");
  QTest::mouseClick(Icon("ImageFullSCr"), Qt::LeftButton);
  Tick();
  shoot("pdf-reduced");
  Open(Png("picture.png", 800, 500));
  QTRY_VERIFY(!Panel()->PictureLoading());
  shoot("picture");
  Open(Fixture("lyrics.txt", "Verse 1\n  Am        F\nWhen the night has come\n  C       G\nAnd the land is dark\n"));
  Panel()->TimerWebTimer();
  shoot("text");
  Open(Fixture("Song chart.docx", "PK"));
  Panel()->TimerWebTimer();
  shoot("word-processor");
  Open(Fixture("broken.pdf", "%PDF-1.4 nothing"));
  Panel()->TimerWebTimer();
  shoot("damaged-pdf");
  win_->resize(480, 800);
  Tick();
  Open(TwoPagePdf("chart2.pdf"));
  Panel()->TimerWebTimer();
  Tick();
  shoot("pdf-portrait");
}

QTEST_MAIN(TestExtraFile)

#include "test_extrafile.moc"
