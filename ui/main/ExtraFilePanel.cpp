// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main/ExtraFilePanel.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFutureWatcher>
#include <QKeyEvent>
#include <QPdfDocument>
#include <QPdfPageNavigator>
#include <algorithm>
#include <QPdfView>
#include <QScrollBar>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QtConcurrent/QtConcurrentRun>

#include "library/Messages.h"
#include "services/log/DiagnosticLog.h"
#include "ui_ExtraFilePanel.h"

namespace ritmello::ui {

namespace {

// Design sizes: the panel is 630 x 329; the icons keep their distance to
// the right edge, the lower two to the bottom edge as well, and the
// document view keeps its margins on all four sides.
constexpr int kIconsFromRight = 630 - 568;
constexpr int kSizeIconTop = 43;
constexpr int kRowIconFromBottom = 329 - 226;
constexpr int kCloseIconFromBottom = 329 - 278;
constexpr int kWebRightMargin = 630 - 565;
constexpr int kWebBottomMargin = 329 - 325;
constexpr int kLongestKeptName = 255;  // what a user bank slot keeps

// Text and HTML files are read up to this size (a lyrics sheet is a few
// kilobytes); the rest is left out. Laying out text costs time on the
// window's thread, and a run without a place to wrap costs the most (half a
// minute for 256 KB): such runs are broken at this length. 128 KB then lay
// out in under half a second.
constexpr qint64 kMaxTextBytes = 128 * 1024;
constexpr int kLongestRun = 1000;

// Plain text: a line break into every run of kLongestRun characters
// without a line end.
QString BreakLongLines(const QString& text) {
  QString out;
  out.reserve(text.size() + text.size() / kLongestRun);
  int run = 0;
  for (const QChar c : text) {
    if (c == QLatin1Char('\n')) {
      run = 0;
    } else if (++run > kLongestRun) {
      out += QLatin1Char('\n');
      run = 1;
    }
    out += c;
  }
  return out;
}

// HTML: a blank into every run of kLongestRun characters of text (outside
// the tags) without a blank.
QString BreakLongWords(const QString& html) {
  QString out;
  out.reserve(html.size() + html.size() / kLongestRun);
  bool inTag = false;
  int run = 0;
  for (const QChar c : html) {
    if (c == QLatin1Char('<')) inTag = true;
    if (inTag || c.isSpace()) {
      run = 0;
    } else if (++run > kLongestRun) {
      out += QLatin1Char(' ');
      run = 1;
    }
    if (c == QLatin1Char('>')) inTag = false;
    out += c;
  }
  return out;
}

ExtraFilePanel::FileChooser& Chooser() {
  static ExtraFilePanel::FileChooser chooser;
  return chooser;
}

ExtraFilePanel::UrlOpener& Opener() {
  static ExtraFilePanel::UrlOpener opener;
  return opener;
}

// Keys a document view keeps for itself while it has the focus; all others
// play the main window's controls as ever.
bool IsViewerKey(const QKeyEvent* key) {
  switch (key->key()) {
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
      return true;
    default:
      return false;
  }
}

QString FileName(const QString& path) { return QFileInfo(path).fileName(); }

}  // namespace

ExtraFilePanel::ExtraFilePanel(ExtraFileHost host, QWidget* window)
    : QFrame(window), host_(std::move(host)), ui_(std::make_unique<Ui::ExtraFilePanel>()) {
  ui_->setupUi(this);
  setAttribute(Qt::WA_StyledBackground);
  ui_->ImageFullSCr->SetGlyph(PanelIcon::Glyph::Size);
  ui_->ImageExCtrls->SetGlyph(PanelIcon::Glyph::UpperRow);
  ui_->ImageCloseText->SetGlyph(PanelIcon::Glyph::Close);
  connect(ui_->ImageFullSCr, &PanelIcon::clicked, this, &ExtraFilePanel::ImageFullSCrClick);
  connect(ui_->ImageExCtrls, &PanelIcon::clicked, this, &ExtraFilePanel::ImageExCtrlsClick);
  connect(ui_->ImageCloseText, &PanelIcon::clicked, this, &ExtraFilePanel::ImageCloseTextClick);
  connect(ui_->ButtonOpenExternal, &QPushButton::clicked, this, &ExtraFilePanel::OpenExternal);

  pdf_ = new QPdfDocument(this);
  QPdfView* pdfView = ui_->PdfExtraFile;
  pdfView->setDocument(pdf_);
  pdfView->setPageMode(QPdfView::PageMode::MultiPage);
  pdfView->setZoomMode(QPdfView::ZoomMode::FitToWidth);
  ui_->TextExtraFile->document()->setDocumentMargin(10);
  for (QWidget* view : {static_cast<QWidget*>(ui_->TextExtraFile), static_cast<QWidget*>(pdfView)}) {
    view->installEventFilter(this);
  }

  timerWeb_.setObjectName(QStringLiteral("TimerWeb"));
  timerWeb_.setInterval(200);
  connect(&timerWeb_, &QTimer::timeout, this, &ExtraFilePanel::TimerWebTimer);

  ui_->WebBrowser1->hide();
  hide();
}

ExtraFilePanel::~ExtraFilePanel() = default;

void ExtraFilePanel::SetFileChooser(FileChooser chooser) { Chooser() = std::move(chooser); }

void ExtraFilePanel::SetUrlOpener(UrlOpener opener) { Opener() = std::move(opener); }

QString ExtraFilePanel::Note() const {
  if (!ui_->ImageExtraFile->isHidden() && !ui_->ImageExtraFile->Note().isEmpty()) {
    return ui_->ImageExtraFile->Note();
  }
  if (ui_->WebBrowser1->currentWidget() == ui_->PageExtraNote) return ui_->LabelExtraNote->text();
  return {};
}

// ---- Hand-over and opening -------------------------------------------------

void ExtraFilePanel::HandOver(const QString& request) {
  if (request == shown_) return;
  shown_ = request;
  resizePanelExtra(false, request);
}

void ExtraFilePanel::resizePanelExtra(bool reduced, const QString& name) {
  // isFile follows links and is false for directories, devices and pipes.
  if (!name.isEmpty() && QFileInfo(name).isFile()) {
    file_ = name;
    kind_ = ExtraKindOf(name);
    ClearViews();
    show();
    raise();
    if (!reduced) host_.setUpperRowVisible(false);
    resizePanelExtra(reduced);
    switch (kind_) {
      case ExtraKind::Picture:
        ui_->ImageExtraFile->show();
        SetWebVisible(false);
        ShowPicture(name);
        break;
      case ExtraKind::Other:
        // Nothing to show; say so rather than leave a blank panel.
        ui_->ImageExtraFile->show();
        SetWebVisible(false);
        ui_->ImageExtraFile->SetNote(
            QStringLiteral("Ritmello does not show this kind of file: %1").arg(FileName(name)));
        break;
      default:
        ui_->ImageExtraFile->hide();
        timerWeb_.start();
        break;
    }
    Log((QStringLiteral("file://") + name).toStdString());
    return;
  }
  file_.clear();
  kind_ = ExtraKind::Other;
  HidePanel();
  host_.setUpperRowVisible(true);
  if (!name.isEmpty()) {
    library::ShowMessage(
        (QStringLiteral("File \"") + name + QStringLiteral("\" Not Found!")).toStdString());
  }
}

// ---- Sizes -----------------------------------------------------------------

void ExtraFilePanel::resizePanelExtra(bool reduced) {
  if (reduced) {
    SetWebVisible(false);
    host_.setUpperRowVisible(true);
    // The relayout sees the panel at its old size: a full panel is sized
    // again, an already reduced one is closed.
    host_.relayout();
    if (isHidden()) return;
    setGeometry(host_.reducedArea());
    ui_->ImageFullSCr->SetRotation(0);
    ui_->ImageExCtrls->hide();
    ui_->ImageCloseText->hide();
    // A click anywhere on the small box brings it back to full size.
    ui_->WebBrowser1->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    GiveFocusBack();
    extraReduced_ = true;
  } else {
    setGeometry(host_.fullArea());
    ui_->ImageFullSCr->SetRotation(180);
    ui_->ImageExCtrls->show();
    ui_->ImageCloseText->show();
    ui_->WebBrowser1->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    if (IsDocument(kind_)) SetWebVisible(true);
    extraReduced_ = false;
  }
  if (host_.placed) host_.placed();
}

void ExtraFilePanel::WindowResized() {
  if (extraReduced_) {
    HidePanel();
    host_.clearRequest();
  }
  if (!isHidden()) resizePanelExtra(extraReduced_);
}

void ExtraFilePanel::LayoutApplied() {
  if (isHidden()) return;
  if (!extraReduced_) {
    resizePanelExtra(false);
    return;
  }
  // The box keeps its place beside the stage display, which the layout moved.
  setGeometry(host_.reducedArea());
  if (host_.placed) host_.placed();
}

void ExtraFilePanel::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  Arrange();
}

void ExtraFilePanel::Arrange() {
  const int w = width();
  const int h = height();
  ui_->ImageExtraFile->setGeometry(0, 0, w, h);
  ui_->WebBrowser1->setGeometry(1, 1, std::max(0, w - kWebRightMargin),
                                std::max(0, h - kWebBottomMargin));
  ui_->ImageFullSCr->move(w - kIconsFromRight, kSizeIconTop);
  ui_->ImageExCtrls->move(w - kIconsFromRight, h - kRowIconFromBottom);
  ui_->ImageCloseText->move(w - kIconsFromRight, h - kCloseIconFromBottom);
}

// ---- Handlers --------------------------------------------------------------

void ExtraFilePanel::ImageFullSCrClick() {
  host_.setUpperRowVisible(false);
  resizePanelExtra(!extraReduced_);
}

void ExtraFilePanel::ImageExCtrlsClick() {
  host_.setUpperRowVisible(!host_.upperRowVisible());
  resizePanelExtra(false);
}

void ExtraFilePanel::ImageCloseTextClick() {
  ClearViews();
  closeExtraFile();
}

void ExtraFilePanel::PanelExtraFileClick() {
  resizePanelExtra(false);
  Log("hit panel extra");
}

void ExtraFilePanel::closeExtraFile() {
  HidePanel();
  SetWebVisible(false);
  host_.setUpperRowVisible(true);
  host_.clearRequest();
  host_.relayout();
}

void ExtraFilePanel::mousePressEvent(QMouseEvent* event) {
  pressed_ = event->button() == Qt::LeftButton;
  event->accept();
}

void ExtraFilePanel::mouseReleaseEvent(QMouseEvent* event) {
  const bool click = pressed_ && rect().contains(event->position().toPoint());
  pressed_ = false;
  event->accept();
  if (click) PanelExtraFileClick();
}

void ExtraFilePanel::HidePanel() {
  timerWeb_.stop();
  GiveFocusBack();
  hide();
  ClearViews();
  // A closed panel is not reduced: a resize must not clear a file that was
  // requested after it closed and is still waiting for the hand-over.
  extraReduced_ = false;
  if (host_.placed) host_.placed();
}

void ExtraFilePanel::GiveFocusBack() {
  QWidget* focus = QApplication::focusWidget();
  if (focus != nullptr && isAncestorOf(focus) && parentWidget() != nullptr) {
    parentWidget()->setFocus(Qt::OtherFocusReason);
  }
}

void ExtraFilePanel::SetWebVisible(bool visible) { ui_->WebBrowser1->setVisible(visible); }

void ExtraFilePanel::ClearViews() {
  ++pictureGeneration_;
  pictureLoading_ = false;
  ui_->ImageExtraFile->Clear();
  ui_->TextExtraFile->clear();
  pdf_->close();
  ui_->LabelExtraNote->clear();
  ui_->WebBrowser1->setCurrentWidget(ui_->TextExtraFile);
}

// ---- Pictures --------------------------------------------------------------

// The header is read here; the decoding, which can take seconds for a large
// photo, runs on a worker and its result is dropped if another file was
// opened meanwhile.
void ExtraFilePanel::ShowPicture(const QString& path) {
  const QString refused = CheckPicture(path);
  if (!refused.isEmpty()) {
    ui_->ImageExtraFile->SetNote(refused);
    return;
  }
  const int generation = ++pictureGeneration_;
  pictureLoading_ = true;
  auto* watcher = new QFutureWatcher<DecodedPicture>(this);
  connect(watcher, &QFutureWatcher<DecodedPicture>::finished, this, [this, watcher, generation] {
    watcher->deleteLater();
    if (generation != pictureGeneration_) return;
    pictureLoading_ = false;
    const DecodedPicture picture = watcher->result();
    if (picture.image.isNull()) {
      ui_->ImageExtraFile->SetNote(picture.error);
    } else {
      ui_->ImageExtraFile->SetPicture(picture.image);
    }
  });
  watcher->setFuture(QtConcurrent::run(DecodePicture, path));
}

// ---- Documents -------------------------------------------------------------

void ExtraFilePanel::TimerWebTimer() {
  timerWeb_.stop();
  LoadDocument(file_);
  SetWebVisible(true);
}

void ExtraFilePanel::LoadDocument(const QString& path) {
  switch (ExtraKindOf(path)) {
    case ExtraKind::Text: LoadText(path, false); break;
    case ExtraKind::Html: LoadText(path, true); break;
    case ExtraKind::Pdf: LoadPdf(path); break;
    case ExtraKind::WordProcessor:
      ShowNote(QStringLiteral("%1 is a word-processor document, which Ritmello cannot show.")
                   .arg(FileName(path)),
               true);
      break;
    default: break;
  }
}

void ExtraFilePanel::LoadText(const QString& path, bool html) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    ShowNote(QStringLiteral("%1 cannot be read: %2.").arg(FileName(path), file.errorString()),
             false);
    return;
  }
  const QByteArray bytes = file.read(kMaxTextBytes);
  const bool cut = !file.atEnd();
  LocalTextBrowser* view = ui_->TextExtraFile;
  if (html) {
    QString text;
    const auto declared = QStringConverter::encodingForHtml(bytes);
    if (declared && *declared != QStringConverter::Utf8) {
      QStringDecoder decoder(*declared);
      text = decoder(bytes);
    } else {
      text = DecodeText(bytes);
    }
    view->SetDocumentFile(path);
    view->document()->setDefaultFont(view->font());
    view->setHtml(BreakLongWords(text));
  } else {
    // Chords written over the lyrics line up only in a fixed-pitch font.
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPixelSize(std::max(view->font().pixelSize(), 16));
    view->SetDocumentFile(path);
    view->document()->setDefaultFont(fixed);
    view->setPlainText(BreakLongLines(DecodeText(bytes)));
  }
  if (cut) {
    view->append(QStringLiteral("\n[The file is longer than %1 KB; only its beginning is shown.]")
                     .arg(kMaxTextBytes / 1024));
  }
  view->verticalScrollBar()->setValue(0);
  ui_->WebBrowser1->setCurrentWidget(view);
}

void ExtraFilePanel::LoadPdf(const QString& path) {
  const QPdfDocument::Error error = pdf_->load(path);
  if (error == QPdfDocument::Error::None && pdf_->pageCount() > 0) {
    ui_->PdfExtraFile->verticalScrollBar()->setValue(0);
    ui_->WebBrowser1->setCurrentWidget(ui_->PdfExtraFile);
    return;
  }
  pdf_->close();
  QString why;
  switch (error) {
    case QPdfDocument::Error::IncorrectPassword:
    case QPdfDocument::Error::UnsupportedSecurityScheme:
      why = QStringLiteral("it is protected by a password");
      break;
    case QPdfDocument::Error::None:
      why = QStringLiteral("it has no pages");
      break;
    default:
      why = QStringLiteral("it is damaged or not a PDF file");
      break;
  }
  ShowNote(QStringLiteral("The PDF file %1 cannot be shown: %2.").arg(FileName(path), why), false);
}

void ExtraFilePanel::ShowNote(const QString& line, bool offerDesktop) {
  ui_->LabelExtraNote->setText(line);
  ui_->ButtonOpenExternal->setVisible(offerDesktop);
  ui_->WebBrowser1->setCurrentWidget(ui_->PageExtraNote);
}

// The desktop opens the file by its URL; no shell ever sees the path.
void ExtraFilePanel::OpenExternal() {
  if (file_.isEmpty()) return;
  const QUrl url = QUrl::fromLocalFile(QFileInfo(file_).absoluteFilePath());
  LogTagged("open extra file", url.toString().toStdString());
  const bool opened = Opener() ? Opener()(url) : QDesktopServices::openUrl(url);
  if (!opened) {
    ShowNote(QStringLiteral("No application of the desktop opened %1.").arg(FileName(file_)),
             true);
  }
}

// ---- File chooser ----------------------------------------------------------

QString ExtraFilePanel::ChooseFile(const QString& current) {
  const QString folder =
      current.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
                        : QFileInfo(current).absolutePath();
  const QString filter = QStringLiteral(
      "Charts, lyrics and pictures (*.pdf *.txt *.html *.png *.jpg *.jpe *.bmp *.gif "
      "*.doc *.docx *.rft *.PDF *.TXT *.HTML *.PNG *.JPG *.JPE *.BMP *.GIF *.DOC *.DOCX *.RFT);;"
      "All files (*)");
  const QString path =
      Chooser() ? Chooser()(parentWidget(), folder, filter)
                : QFileDialog::getOpenFileName(parentWidget(),
                                               QStringLiteral("Extra file for this style"),
                                               folder, filter, nullptr,
                                               QFileDialog::HideNameFilterDetails);
  if (path.isEmpty()) return {};
  if (path.size() > kLongestKeptName) {
    library::ShowMessage(
        QStringLiteral("The path of %1 is longer than %2 characters and cannot be kept with a "
                       "style. Move the file to a folder with a shorter path.")
            .arg(FileName(path))
            .arg(kLongestKeptName)
            .toStdString());
    return {};
  }
  return path;
}

// ---- Focus and keys --------------------------------------------------------

bool ExtraFilePanel::ShowsPages() const {
  if (isHidden()) return false;
  QWidget* view = ui_->WebBrowser1->currentWidget();
  return view == ui_->PdfExtraFile || view == ui_->TextExtraFile;
}

int ExtraFilePanel::PageShown() const {
  if (ui_->WebBrowser1->currentWidget() != ui_->PdfExtraFile) return 0;
  return ui_->PdfExtraFile->pageNavigator()->currentPage();
}

void ExtraFilePanel::TurnPage(int direction) {
  if (!ShowsPages()) return;
  const int step = direction < 0 ? -1 : 1;
  if (ui_->WebBrowser1->currentWidget() == ui_->PdfExtraFile) {
    QPdfPageNavigator* pages = ui_->PdfExtraFile->pageNavigator();
    const int to = std::clamp(pages->currentPage() + step, 0, std::max(0, pdf_->pageCount() - 1));
    pages->jump(to, QPointF(), pages->currentZoom());
    return;
  }
  // A text: one screenful less a line, so the line read last stays in view.
  QScrollBar* bar = ui_->TextExtraFile->verticalScrollBar();
  const int line = ui_->TextExtraFile->fontMetrics().lineSpacing();
  bar->setValue(bar->value() + step * std::max(line, ui_->TextExtraFile->viewport()->height() - line));
}

void ExtraFilePanel::showEvent(QShowEvent* event) {
  QFrame::showEvent(event);
  qApp->installEventFilter(this);
}

void ExtraFilePanel::hideEvent(QHideEvent* event) {
  QFrame::hideEvent(event);
  qApp->removeEventFilter(this);
}

bool ExtraFilePanel::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type == QEvent::MouseButtonPress && watched->isWidgetType()) {
    // A press outside the panel gives the keys back to the window, even on
    // its buttons, which never take the focus themselves.
    auto* target = static_cast<QWidget*>(watched);
    if (target != this && !isAncestorOf(target) && target->window() == window()) {
      GiveFocusBack();
    }
    return false;
  }
  if ((type == QEvent::KeyPress || type == QEvent::KeyRelease) &&
      (watched == ui_->TextExtraFile || watched == ui_->PdfExtraFile)) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (IsViewerKey(key)) return false;
    if (window() != this) QCoreApplication::sendEvent(window(), event);
    return true;
  }
  return false;
}

}  // namespace ritmello::ui
