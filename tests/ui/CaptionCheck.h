// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Looks at the main window's buttons as drawn: a caption must lie inside its
// button and clear of the key hint below it, a key hint must fit its place,
// and the caption bar must show every text whole. Returns what is wrong, one
// line per fault; empty when nothing is.

#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QWidget>

namespace ritmello::ui::test {

// Rows and columns of the caption's ink: pixels far from the button's own
// background colour, inside its border. The key hint is hidden meanwhile.
inline QRect CaptionInk(QPushButton* b) {
  QLabel* hint = b->findChild<QLabel*>(b->objectName() + QStringLiteral("KeyHint"));
  const bool hintShown = hint != nullptr && !hint->isHidden();
  if (hintShown) hint->hide();
  QList<QWidget*> overlays;
  for (QWidget* child : b->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (!child->isHidden()) {
      overlays << child;
      child->hide();
    }
  }
  const QImage img = b->grab().toImage();
  if (hintShown) hint->show();
  for (QWidget* o : overlays) o->show();
  const QColor bg = img.pixelColor(img.width() / 2, 3);
  // From the inner edge of the thinnest border (the bank buttons clip their
  // captions two pixels in), leaving out the rounded corners.
  QRect ink;
  const auto corner = [&](int x, int y) {
    return (x < 5 || x >= img.width() - 5) && (y < 5 || y >= img.height() - 5);
  };
  for (int y = 2; y < img.height() - 2; ++y) {
    for (int x = 2; x < img.width() - 2; ++x) {
      if (corner(x, y)) continue;
      const QColor c = img.pixelColor(x, y);
      const int d = std::abs(c.red() - bg.red()) + std::abs(c.green() - bg.green()) +
                    std::abs(c.blue() - bg.blue());
      if (d > 200) ink = ink.united(QRect(x, y, 1, 1));
    }
  }
  return ink;
}

inline QStringList CaptionFaults(QWidget* window) {
  QStringList faults;
  for (const char* rowName : {"LayoutCupper", "LayoutCBottom", "GridLayoutFamily"}) {
    QWidget* row = window->findChild<QWidget*>(QString::fromLatin1(rowName));
    for (QPushButton* b : row->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly)) {
      if (b->isHidden()) continue;
      const QString name = b->objectName();
      const QRect ink = CaptionInk(b);
      if (ink.isEmpty()) {
        faults << name + QStringLiteral(": no caption drawn");
        continue;
      }
      // Text cut at the contents edge (border and padding: 2 on the bank
      // buttons, 4 on the performance controls) reaches it.
      const int edge = QLatin1String(rowName) == QLatin1String("GridLayoutFamily") ? 2 : 4;
      if (ink.left() <= edge || ink.right() >= b->width() - 1 - edge) {
        faults << name + QStringLiteral(": caption cut at the sides");
      }
      if (ink.top() <= edge) faults << name + QStringLiteral(": caption cut at the top");
      QLabel* hint = b->findChild<QLabel*>(name + QStringLiteral("KeyHint"));
      if (hint == nullptr) {
        if (ink.bottom() >= b->height() - 4) faults << name + QStringLiteral(": caption cut below");
        continue;
      }
      if (ink.bottom() >= hint->y()) faults << name + QStringLiteral(": caption over its key hint");
      if (hint->heightForWidth(hint->width()) > hint->height()) {
        faults << name + QStringLiteral(": key hint cut");
      }
      const QFontMetrics fm(hint->font());
      for (const QString& word : hint->text().split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (fm.horizontalAdvance(word) > hint->width()) {
          faults << name + QStringLiteral(": key hint word cut");
        }
      }
    }
  }
  QWidget* captions = window->findChild<QWidget*>(QStringLiteral("layoutcaptions"));
  for (QWidget* w : captions->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (w->isHidden()) continue;
    const QString text = w->property("text").toString();
    const int needed = qobject_cast<QPushButton*>(w) != nullptr
                           ? w->sizeHint().width()
                           : QFontMetrics(w->font()).horizontalAdvance(text);
    if (w->width() < needed) faults << w->objectName() + QStringLiteral(": caption text cut");
  }
  return faults;
}

}  // namespace ritmello::ui::test
