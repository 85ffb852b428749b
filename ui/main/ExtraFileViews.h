// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The pieces the extra file panel shows a file with: the kind rule, the
// picture view, a text browser that reads local files only, and the panel's
// icons. GUI thread only, except where a function says otherwise.

#include <QImage>
#include <QString>
#include <QTextBrowser>
#include <QUrl>
#include <QWidget>

namespace ritmello::ui {

// How an extra file is shown, decided by the last characters of its name in
// upper case (not by a parsed extension): "x.jpeg" ends in "PEG" and is Other,
// "x.rtf" is Other while "x.rft" is a word-processor document.
enum class ExtraKind { Picture, Text, Html, Pdf, WordProcessor, Other };

// Any thread.
ExtraKind ExtraKindOf(const QString& name);
// Any thread. Text, HTML, PDF and the word-processor kinds.
bool IsDocument(ExtraKind kind);

// Any thread. Text of a file whose bytes may be UTF-8 (with or without a
// byte order mark), UTF-16 with a byte order mark, or an 8-bit text: bytes
// that are not valid UTF-8 are read as Latin-1 rather than shown as
// replacement marks.
QString DecodeText(const QByteArray& bytes);

// The largest picture the panel decodes, in pixels (256 MB at 4 bytes a
// pixel); larger ones are refused before any decoding.
inline constexpr qint64 kMaxPicturePixels = 64'000'000;
// Longer side a picture is decoded to at most; the view scales it further.
inline constexpr int kPictureDecodeSide = 4096;

struct DecodedPicture {
  QImage image;
  QString error;  // one line for the panel when image is null
};

// Any thread (a worker decodes with it). Reads the picture at path, refusing
// one of more than kMaxPicturePixels, scaled down to kPictureDecodeSide.
DecodedPicture DecodePicture(const QString& path);
// GUI thread, cheap: the header only. Empty when the picture may be decoded,
// else the line that says why not.
QString CheckPicture(const QString& path);

// ImageExtraFile: a picture scaled to fit with its aspect kept, or one line
// of text when there is none. Takes no clicks.
class PictureView : public QWidget {
  Q_OBJECT
 public:
  explicit PictureView(QWidget* parent = nullptr);
  void SetPicture(const QImage& image);
  void SetNote(const QString& line);
  void Clear();
  const QImage& Picture() const { return image_; }
  QString Note() const { return note_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage image_;
  QString note_;
};

// A read-only browser that loads nothing but local pictures and style
// sheets of bounded size next to the document: no remote address is ever
// requested, and links are not followed.
class LocalTextBrowser : public QTextBrowser {
  Q_OBJECT
 public:
  explicit LocalTextBrowser(QWidget* parent = nullptr);
  // Relative names in the document are resolved against this file's folder.
  void SetDocumentFile(const QString& path);
  QVariant loadResource(int type, const QUrl& name) override;

 private:
  QUrl base_;
};

// One of the panel's three icons, drawn here at opacity 0.7; rotation turns
// the drawing (the size icon is turned by 180 degrees in full size).
class PanelIcon : public QWidget {
  Q_OBJECT
 public:
  enum class Glyph { Size, UpperRow, Close };
  explicit PanelIcon(QWidget* parent = nullptr);
  void SetGlyph(Glyph glyph);
  void SetRotation(double degrees);
  double Rotation() const { return rotation_; }
  double Opacity() const { return opacity_; }

 signals:
  void clicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  Glyph glyph_ = Glyph::Close;
  double rotation_ = 0;
  double opacity_ = 0.7;
  bool pressed_ = false;
};

}  // namespace ritmello::ui
