// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main/SongStrip.h"

#include <QStyle>
#include <algorithm>

#include "ui_SongStrip.h"

namespace ritmello::ui {

namespace {

// Below this a name is cut with "…" rather than drawn smaller: NEXT stays
// readable from two metres.
constexpr int kSmallestPixels = 22;
// Under this inner height NOW and NEXT share one line.
constexpr int kSideBySideBelow = 90;

}  // namespace

SongStrip::SongStrip(QWidget* parent) : QFrame(parent), ui_(std::make_unique<Ui::SongStrip>()) {
  ui_->setupUi(this);
  setAttribute(Qt::WA_StyledBackground);
  for (QLabel* l : findChildren<QLabel*>()) l->setAttribute(Qt::WA_TransparentForMouseEvents);
}

SongStrip::~SongStrip() = default;

void SongStrip::SetSongs(const QString& now, bool nowMissing, const QString& next) {
  ui_->LabelSongNow->setProperty("full", now);
  ui_->LabelSongNext->setProperty("full", next.isEmpty() ? QStringLiteral("— end of the set —") : next);
  if (ui_->LabelSongNow->property("missing").toBool() != nowMissing) {
    ui_->LabelSongNow->setProperty("missing", nowMissing);
    ui_->LabelSongNow->style()->unpolish(ui_->LabelSongNow);
    ui_->LabelSongNow->style()->polish(ui_->LabelSongNow);
  }
  Arrange();
}

QString SongStrip::NowText() const { return ui_->LabelSongNow->property("full").toString(); }
QString SongStrip::NextText() const { return ui_->LabelSongNext->property("full").toString(); }
int SongStrip::NowPixels() const { return ui_->LabelSongNow->font().pixelSize(); }
int SongStrip::NextPixels() const { return ui_->LabelSongNext->font().pixelSize(); }

void SongStrip::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  Arrange();
}

// NOW takes three fifths of the height, NEXT the rest; the captions sit in a
// narrow column on the left. A low strip puts the two side by side, NOW on
// the wider part, so that neither line gets too small to read.
void SongStrip::Arrange() {
  const int pad = std::max(3, height() / 20);
  const QRect in = rect().adjusted(pad, pad, -pad, -pad);
  if (in.height() < kSideBySideBelow) {
    QFont caption = ui_->LabelSongNowCaption->font();
    caption.setPixelSize(std::max(11, in.height() / 3));
    const int captionW = QFontMetrics(caption).horizontalAdvance(QStringLiteral("NEXT ")) + pad;
    for (QLabel* c : {ui_->LabelSongNowCaption, ui_->LabelSongNextCaption}) c->setFont(caption);
    const int nowW = in.width() * 3 / 5;
    ui_->LabelSongNowCaption->setGeometry(in.x(), in.y(), captionW, in.height());
    ui_->LabelSongNow->setGeometry(in.x() + captionW, in.y(), nowW - captionW - pad, in.height());
    ui_->LabelSongNextCaption->setGeometry(in.x() + nowW, in.y(), captionW, in.height());
    ui_->LabelSongNext->setGeometry(in.x() + nowW + captionW, in.y(), in.width() - nowW - captionW, in.height());
    FitLine(ui_->LabelSongNow, in.height() * 3 / 4);
    FitLine(ui_->LabelSongNext, in.height() * 3 / 4);
    return;
  }
  const int nowH = in.height() * 3 / 5;
  const int nextH = in.height() - nowH;
  QFont caption = ui_->LabelSongNowCaption->font();
  caption.setPixelSize(std::max(12, nextH * 2 / 5));
  const int captionW = QFontMetrics(caption).horizontalAdvance(QStringLiteral("NEXT ")) + pad;
  for (QLabel* c : {ui_->LabelSongNowCaption, ui_->LabelSongNextCaption}) c->setFont(caption);
  ui_->LabelSongNowCaption->setGeometry(in.x(), in.y(), captionW, nowH);
  ui_->LabelSongNextCaption->setGeometry(in.x(), in.y() + nowH, captionW, nextH);
  ui_->LabelSongNow->setGeometry(in.x() + captionW, in.y(), in.width() - captionW, nowH);
  ui_->LabelSongNext->setGeometry(in.x() + captionW, in.y() + nowH, in.width() - captionW, nextH);
  FitLine(ui_->LabelSongNow, nowH * 3 / 4);
  FitLine(ui_->LabelSongNext, nextH * 3 / 4);
}

// The largest size up to maxPx at which the whole text fits the width; a
// text too long even at the smallest size is cut at its end.
void SongStrip::FitLine(QLabel* label, int maxPx) {
  const QString text = label->property("full").toString();
  QFont f = label->font();
  const int room = std::max(1, label->width() - 4);
  int px = std::max(kSmallestPixels, maxPx);
  for (; px > kSmallestPixels; --px) {
    f.setPixelSize(px);
    if (QFontMetrics(f).horizontalAdvance(text) <= room) break;
  }
  f.setPixelSize(std::max(1, std::min(px, std::max(maxPx, 1))));
  label->setFont(f);
  label->setText(QFontMetrics(f).elidedText(text, Qt::ElideRight, room));
}

}  // namespace ritmello::ui
