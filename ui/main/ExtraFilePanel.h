// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The extra file panel: a chord chart, lyrics sheet or picture attached to a
// user-bank style, shown over the upper part of the main window (full size)
// or as a small box at its right edge (reduced), with the START to END row
// always usable below it. The main window owns it and hands it what it
// needs of the window through ExtraFileHost. GUI thread only.

#include <QFrame>
#include <QTimer>
#include <functional>
#include <memory>

#include "ui/main/ExtraFileViews.h"

class QPdfDocument;

namespace Ui {
class ExtraFilePanel;
}

namespace ritmello::ui {

// What the panel needs of the main window.
struct ExtraFileHost {
  // Empties the window's ExtraFileRequest.
  std::function<void()> clearRequest;
  // The upper row of performance buttons (LayoutCupper).
  std::function<bool()> upperRowVisible;
  std::function<void(bool visible)> setUpperRowVisible;
  // Where the panel goes in full size and as the small box, in the
  // window's coordinates (its layout applied): the window keeps room beside
  // them for the stage display.
  std::function<QRect()> fullArea;
  std::function<QRect()> reducedArea;
  // The panel was shown, sized or hidden: the window places the stage
  // display again.
  std::function<void()> placed;
  // The window's own resize handling (which calls WindowResized).
  std::function<void()> relayout;
};

class ExtraFilePanel : public QFrame {
  Q_OBJECT

 public:
  // Created hidden, as a child of window, above its other controls.
  ExtraFilePanel(ExtraFileHost host, QWidget* window);
  ~ExtraFilePanel() override;

  // The 75 ms hand-over: a request that differs from the name last handed
  // over is opened in full size (an empty one closes the panel silently).
  void HandOver(const QString& request);

  // Opens name: an existing file (not a directory; a link to an existing
  // file) shows the panel, anything else says it was not found, once.
  void resizePanelExtra(bool reduced, const QString& name);
  // Sizes the panel: over the upper part of the window, or a small box
  // (see ExtraFileHost).
  void resizePanelExtra(bool reduced);
  void closeExtraFile();

  // Handlers of the panel's icons, the click on it and the document timer.
  void ImageFullSCrClick();
  void ImageExCtrlsClick();
  void ImageCloseTextClick();
  void PanelExtraFileClick();
  void TimerWebTimer();

  // The window was resized: a reduced panel closes, a full one follows.
  void WindowResized();
  // The window applied a new layout: the panel takes its new place.
  void LayoutApplied();

  // "File [...]": asks for a file of a known kind. Returns the path to use
  // as the extra file, or empty when the choice was cancelled or refused
  // (a path too long to be kept with a style says so).
  QString ChooseFile(const QString& current);
  // Hands the word-processor document shown to the desktop's application.
  void OpenExternal();

  // Replace the file dialog and the desktop's opener, for tests; an empty
  // function restores the real one.
  using FileChooser =
      std::function<QString(QWidget* parent, const QString& folder, const QString& filter)>;
  static void SetFileChooser(FileChooser chooser);
  using UrlOpener = std::function<bool(const QUrl& url)>;
  static void SetUrlOpener(UrlOpener opener);

  // A chart's page controls: the next (+1) or previous (-1) page of a PDF,
  // a screenful of a text or web page. Pictures have one page.
  void TurnPage(int direction);
  // True while the panel shows a document whose pages can turn.
  bool ShowsPages() const;
  // The PDF page at the top of the view (0 for other kinds).
  int PageShown() const;

  QString ShownExtraFile() const { return shown_; }
  bool ExtraReduced() const { return extraReduced_; }
  QTimer& TimerWeb() { return timerWeb_; }
  // The one line the panel shows instead of a file, if any.
  QString Note() const;
  // True while a picture is being decoded.
  bool PictureLoading() const { return pictureLoading_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Arrange();
  void HidePanel();
  void ClearViews();
  void SetWebVisible(bool visible);
  void ShowPicture(const QString& path);
  void LoadDocument(const QString& path);
  void LoadText(const QString& path, bool html);
  void LoadPdf(const QString& path);
  void ShowNote(const QString& line, bool offerDesktop);
  void GiveFocusBack();

  ExtraFileHost host_;
  std::unique_ptr<Ui::ExtraFilePanel> ui_;
  QPdfDocument* pdf_ = nullptr;
  QTimer timerWeb_;
  int pictureGeneration_ = 0;
  bool pictureLoading_ = false;

  QString shown_;   // ShownExtraFile
  QString file_;    // the file open in the panel
  ExtraKind kind_ = ExtraKind::Other;
  bool extraReduced_ = false;
  bool pressed_ = false;
};

}  // namespace ritmello::ui
