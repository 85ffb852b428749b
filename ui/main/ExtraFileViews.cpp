// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main/ExtraFileViews.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStringDecoder>
#include <QTextDocument>

namespace ritmello::ui {

// Pictures are tested first, then text, HTML, PDF and the word-processor endings. A name shorter
// than three characters compares the whole of itself, so "a" is Other. "Song.Html" ends in "HTML"
// and is Html, while "song.htm" matches nothing and is Other.
ExtraKind ExtraKindOf(const QString& name) {
  const QString upper = name.toUpper();
  const QString last3 = upper.right(3);
  const QString last4 = upper.right(4);
  for (const char* p : {"JPG", "BMP", "PNG", "GIF", "JPE"}) {
    if (last3 == QLatin1String(p)) return ExtraKind::Picture;
  }
  if (last3 == QLatin1String("TXT")) return ExtraKind::Text;
  if (last4 == QLatin1String("HTML")) return ExtraKind::Html;
  if (last3 == QLatin1String("PDF")) return ExtraKind::Pdf;
  if (last3 == QLatin1String("RFT") || last3 == QLatin1String("DOC") ||
      last4 == QLatin1String("DOCX")) {
    return ExtraKind::WordProcessor;
  }
  return ExtraKind::Other;
}

bool IsDocument(ExtraKind kind) {
  return kind != ExtraKind::Picture && kind != ExtraKind::Other;
}

QString DecodeText(const QByteArray& bytes) {
  const auto marked = QStringConverter::encodingForData(bytes);
  // A UTF-8 byte order mark falls through to the checked UTF-8 path below, so such a file with bad
  // bytes still ends as Latin-1. Any other mark (UTF-16, UTF-32) is decoded as marked.
  if (marked && *marked != QStringConverter::Utf8) {
    QStringDecoder decoder(*marked);
    return decoder(bytes);
  }
  QStringDecoder utf8(QStringConverter::Utf8);
  QString text = utf8(bytes);
  // One invalid sequence anywhere sends the whole file to Latin-1, where every byte maps to one
  // character and nothing can fail. A text mixing both therefore shows each UTF-8 letter as two
  // characters.
  if (!utf8.hasError()) return text;
  return QString::fromLatin1(bytes);
}

namespace {

QString CannotRead(const QString& path, const QImageReader& reader) {
  // A missing or unreadable file gets the read message. Every other reader error, an unknown
  // format included, counts as a damaged picture.
  const bool unreadable = reader.error() == QImageReader::FileNotFoundError ||
                          reader.error() == QImageReader::DeviceError;
  return QStringLiteral("The picture %1 cannot be shown: %2.")
      .arg(QFileInfo(path).fileName(),
           unreadable ? QStringLiteral("the file cannot be read")
                      : QStringLiteral("it is damaged or not a picture of a known kind"));
}

QString TooLarge(const QString& path, QSize size) {
  return QStringLiteral("The picture %1 is too large to show (%2 \u00d7 %3 pixels).")
      .arg(QFileInfo(path).fileName())
      .arg(size.width())
      .arg(size.height());
}

bool Oversized(QSize size) {
  // The product is taken in 64 bits, since 50000 × 50000 would overflow int. The limit itself is
  // allowed: 8000 × 8000 (exactly 64,000,000) passes and 8001 × 8000 is refused.
  return static_cast<qint64>(size.width()) * size.height() > kMaxPicturePixels;
}

}  // namespace

QString CheckPicture(const QString& path) {
  QImageReader reader(path);
  const QSize size = reader.size();
  // A size from the header decides alone. Only when the header gives none is the reader asked
  // whether it knows the format, and a readable picture of unknown size is accepted.
  if (size.isValid()) return Oversized(size) ? TooLarge(path, size) : QString();
  if (!reader.canRead()) return CannotRead(path, reader);
  return {};
}

DecodedPicture DecodePicture(const QString& path) {
  QImageReader reader(path);
  // Applies the orientation stored in the file before any scaling, so the returned picture is
  // already upright.
  reader.setAutoTransform(true);
  const QSize size = reader.size();
  if (size.isValid()) {
    if (Oversized(size)) return {{}, TooLarge(path, size)};
    // Asking the reader for a scaled size lets formats that support it decode smaller directly: a
    // 6000 × 4000 photo is read 4096 wide with its aspect kept.
    if (std::max(size.width(), size.height()) > kPictureDecodeSide) {
      reader.setScaledSize(size.scaled(kPictureDecodeSide, kPictureDecodeSide, Qt::KeepAspectRatio));
    }
  }
  QImage image;
  if (!reader.read(&image) || image.isNull()) return {{}, CannotRead(path, reader)};
  // Scales again when the header gave no size and so no scaled size was set, keeping every
  // returned picture within kPictureDecodeSide on its longer side.
  if (std::max(image.width(), image.height()) > kPictureDecodeSide) {
    image = image.scaled(kPictureDecodeSide, kPictureDecodeSide, Qt::KeepAspectRatio,
                         Qt::SmoothTransformation);
  }
  return {image, {}};
}

// ---- PictureView ---------------------------------------------------------

PictureView::PictureView(QWidget* parent) : QWidget(parent) {
  // Mouse events pass through to the widget beneath, so clicks on a shown picture reach whatever
  // lies under this view.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PictureView::SetPicture(const QImage& image) {
  // Picture and note exclude each other: each setter empties the other, and paintEvent draws the
  // picture first in any case.
  image_ = image;
  note_.clear();
  update();
}

void PictureView::SetNote(const QString& line) {
  image_ = QImage();
  note_ = line;
  update();
}

void PictureView::Clear() {
  image_ = QImage();
  note_.clear();
  update();
}

void PictureView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (!image_.isNull()) {
    // Fitted and centred: an 800 × 600 picture in a 400 × 400 view is drawn 400 × 300 at (0, 50),
    // and a small picture is scaled up the same way.
    const QSize fitted = image_.size().scaled(size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2),
                       fitted);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, image_);
    return;
  }
  if (!note_.isEmpty()) {
    p.setPen(QColor(0x30, 0x30, 0x30));
    QFont f = font();
    f.setPixelSize(16);
    p.setFont(f);
    // The icons take the right-hand strip.
    p.drawText(rect().adjusted(12, 12, -72, -12), Qt::AlignCenter | Qt::TextWordWrap, note_);
  }
}

// ---- LocalTextBrowser ----------------------------------------------------

namespace {

constexpr qint64 kMaxStyleSheetBytes = 256 * 1024;
// Inline pictures in a text or HTML document are held to a quarter of kMaxPicturePixels: 4000 ×
// 4000 loads, 4001 × 4000 does not.
constexpr qint64 kMaxInlinePicturePixels = 16'000'000;

}  // namespace

LocalTextBrowser::LocalTextBrowser(QWidget* parent) : QTextBrowser(parent) {
  setReadOnly(true);
  // With openLinks off the browser never navigates on its own; it only emits anchorClicked, which
  // is handled below.
  setOpenLinks(false);
  setOpenExternalLinks(false);
  // Only anchors inside the document are followed.
  connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
    // Only a bare fragment such as "#chorus" scrolls. "notes.html#chorus" has a path and a URL
    // with a scheme is rejected too, so both are ignored.
    if (url.scheme().isEmpty() && url.path().isEmpty() && url.hasFragment()) {
      scrollToAnchor(url.fragment());
    }
  });
}

void LocalTextBrowser::SetDocumentFile(const QString& path) {
  base_ = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
  document()->setBaseUrl(base_);
}

QVariant LocalTextBrowser::loadResource(int type, const QUrl& name) {
  const QUrl url = name.isRelative() ? base_.resolved(name) : name;
  // Anything not a local file, whatever the resource type, yields an empty result, so nothing is
  // fetched from a network.
  if (!url.isLocalFile()) return {};
  const QString path = url.toLocalFile();
  const QFileInfo info(path);
  // Directories and missing files are refused before any reading.
  if (!info.isFile()) return {};
  if (type == QTextDocument::ImageResource) {
    QImageReader reader(path);
    const QSize size = reader.size();
    // Unlike CheckPicture, a picture whose header gives no size is refused here, and the limit is
    // the smaller inline one.
    if (!size.isValid() || static_cast<qint64>(size.width()) * size.height() > kMaxInlinePicturePixels) {
      return {};
    }
    const DecodedPicture picture = DecodePicture(path);
    if (picture.image.isNull()) return {};
    return picture.image;
  }
  // Style sheets are read whole and decoded like text files. Larger sheets and every other
  // resource type return empty.
  if (type == QTextDocument::StyleSheetResource && info.size() <= kMaxStyleSheetBytes) {
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) return DecodeText(file.readAll());
  }
  return {};
}

// ---- PanelIcon -----------------------------------------------------------

PanelIcon::PanelIcon(QWidget* parent) : QWidget(parent) {
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_TranslucentBackground);
}

void PanelIcon::SetGlyph(Glyph glyph) {
  glyph_ = glyph;
  update();
}

void PanelIcon::SetRotation(double degrees) {
  rotation_ = degrees;
  update();
}

void PanelIcon::mousePressEvent(QMouseEvent* event) {
  // Only a left press arms the click; any other button disarms it.
  pressed_ = event->button() == Qt::LeftButton;
  // Accepting stops the press and release from propagating to the parent widget.
  event->accept();
}

void PanelIcon::mouseReleaseEvent(QMouseEvent* event) {
  // A click needs the left press and the release both on the icon: pressing, dragging off and
  // letting go emits nothing.
  const bool click = pressed_ && rect().contains(event->position().toPoint());
  pressed_ = false;
  event->accept();
  if (click) emit clicked();
}

void PanelIcon::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(opacity_);
  // A 3-pixel margin on each side of the shorter dimension, centred so the rotation turns the
  // drawing about the icon's middle: a 40 × 40 icon gets a 34-pixel box.
  const double side = std::min(width(), height()) - 6.0;
  const QPointF centre(width() / 2.0, height() / 2.0);
  p.translate(centre);
  p.rotate(rotation_);
  const QRectF box(-side / 2, -side / 2, side, side);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x1D, 0x23, 0x26));
  p.drawRoundedRect(box, side * 0.18, side * 0.18);
  // Line width grows with the box and is at least 2: a 34-pixel box gives about 2.8.
  QPen pen(QColor(0xFF, 0xA5, 0x00), std::max(2.0, side / 12));
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  // Maps box coordinates, -1 to 1 from edge to edge, to pixels: at(0.45, 0.45) in a 34-pixel box
  // is (7.65, 7.65) from the centre.
  const auto at = [&](double x, double y) { return QPointF(x * side / 2, y * side / 2); };
  switch (glyph_) {
    case Glyph::Size: {
      // An arrow out of the lower right corner: at 180 degrees it points
      // into the corner, where the small box goes.
      p.drawLine(at(0.45, 0.45), at(-0.45, -0.45));
      p.drawLine(at(-0.45, -0.45), at(-0.45, -0.05));
      p.drawLine(at(-0.45, -0.45), at(-0.05, -0.45));
      p.drawPolyline(QPolygonF({at(0.05, 0.55), at(0.55, 0.55), at(0.55, 0.05)}));
      break;
    }
    case Glyph::UpperRow: {
      // A row of three buttons with a caret over it.
      pen.setWidthF(std::max(1.5, side / 18));
      p.setPen(pen);
      for (int i = -1; i <= 1; ++i) {
        // Buttons 0.34 wide sit 0.42 apart, leaving a 0.08 gap between neighbours, in the lower
        // part of the box.
        p.drawRoundedRect(QRectF(at(i * 0.42 - 0.17, 0.1), at(i * 0.42 + 0.17, 0.5)), 2, 2);
      }
      pen.setWidthF(std::max(2.0, side / 12));
      p.setPen(pen);
      p.drawPolyline(QPolygonF({at(-0.3, -0.2), at(0.0, -0.5), at(0.3, -0.2)}));
      break;
    }
    case Glyph::Close:
      p.drawLine(at(-0.45, -0.45), at(0.45, 0.45));
      p.drawLine(at(-0.45, 0.45), at(0.45, -0.45));
      break;
  }
}

}  // namespace ritmello::ui
