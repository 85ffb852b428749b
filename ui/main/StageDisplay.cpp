// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main/StageDisplay.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <algorithm>

#include "ui_StageDisplay.h"

namespace ritmello::ui {

namespace {

constexpr int kMaxBeats = 12;
constexpr int kMinTextPixels = 9;
// Read from two metres: the set list line never comes out smaller.
constexpr int kSetListMinPixels = 18;

const char* ToneName(StageTone tone) {
  switch (tone) {
    case StageTone::Standard: return "standard";
    case StageTone::Variation: return "variation";
    case StageTone::Section: return "section";
    case StageTone::Waiting: return "waiting";
    case StageTone::Stopped: break;
  }
  return "stopped";
}

void SetTextIfChanged(QLabel* label, const QString& text) {
  if (label->text() != text) label->setText(text);
}

}  // namespace

StageBeatLights::StageBeatLights(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void StageBeatLights::SetBeats(int count, int lit) {
  count = std::clamp(count, 1, kMaxBeats);
  if (count == count_ && lit == lit_) return;
  count_ = count;
  lit_ = lit;
  update();
}

// Colours of the window's beat strip: the first beat orange, the others
// lime green; a beat not sounding is dark.
void StageBeatLights::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double gap = std::max(3.0, width() * 0.02);
  const double w = (width() - gap * (count_ - 1)) / count_;
  const double h = std::min<double>(height(), std::max(8.0, w * 0.6));
  const double y = (height() - h) / 2;
  for (int i = 1; i <= count_; ++i) {
    const QRectF r((i - 1) * (w + gap), y, w, h);
    QColor c = i == 1 ? QColor(0xFF, 0xA5, 0x00) : QColor(0x32, 0xCD, 0x32);
    if (i != lit_) c = c.darker(450);
    p.setPen(QPen(QColor(0x2F, 0x4F, 0x4F), 2));
    p.setBrush(c);
    p.drawRoundedRect(r.adjusted(1, 1, -1, -1), 4, 4);
  }
}

StageDisplay::StageDisplay(QWidget* parent)
    : QFrame(parent), ui_(std::make_unique<Ui::StageDisplay>()) {
  ui_->setupUi(this);
  setAttribute(Qt::WA_StyledBackground);
  // Clicks go to the window below, as on the rest of the display.
  for (QLabel* l : findChildren<QLabel*>()) l->setAttribute(Qt::WA_TransparentForMouseEvents);
  ui_->LabelStageSetList->hide();
  ui_->LabelStageNext->setWordWrap(true);
  SetTone(ui_->LabelStageSection, "stopped");
  SetTone(ui_->LabelStageNext, "waiting");
}

StageDisplay::~StageDisplay() = default;

void StageDisplay::Show(const StageTexts& texts, bool playing, int beatsInBar) {
  const QString beat = QString::fromStdString(texts.beat);
  const QString section = QString::fromStdString(texts.section);
  const QString next = QString::fromStdString(WaitingLine(texts, playing));
  const QString tempo = QString::fromStdString(texts.tempo);
  const bool refit = ui_->LabelStageNext->text() != next ||
                     ui_->LabelStageBeat->property("counted").toBool() != texts.beatCounted ||
                     (ui_->StageBeatLights->Count() >= 10) != (beatsInBar >= 10);
  ui_->LabelStageBeat->setProperty("counted", texts.beatCounted);
  SetTextIfChanged(ui_->LabelStageBeat, beat);
  SetTextIfChanged(ui_->LabelStageSection, section);
  SetTextIfChanged(ui_->LabelStageNext, next);
  SetTextIfChanged(ui_->LabelStageTempo, tempo);
  SetTone(ui_->LabelStageSection, ToneName(texts.sectionTone));
  SetTone(ui_->LabelStageNext, playing ? "waiting" : "armed");
  SetTone(ui_->LabelStageBeat, texts.beatCounted ? "beat" : "meter");
  ui_->StageBeatLights->SetBeats(beatsInBar, texts.litBeat);
  if (refit) Arrange();
}

void StageDisplay::SetSetListLine(const QString& current, const QString& next) {
  setListLines_.clear();
  if (!current.isEmpty()) setListLines_ << QStringLiteral("SET LIST  ") + current;
  if (!next.isEmpty()) setListLines_ << QStringLiteral("NEXT \u25B8 ") + next;
  ui_->LabelStageSetList->setText(setListLines_.join(QLatin1Char('\n')));
  ui_->LabelStageSetList->setVisible(!setListLines_.isEmpty());
  Arrange();
}

int StageDisplay::NumeralHeight() const {
  const QFontMetrics fm(ui_->LabelStageBeat->font());
  return fm.tightBoundingRect(QStringLiteral("8")).height();
}

void StageDisplay::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  Arrange();
}

// Three columns: the beat with its lights, the sections, the tempo. Each
// text takes the largest size that fits its place. A strip (much wider than
// high: below a chart, in a low window) sets the lights beside the beat, so
// the numerals keep the strip's whole height.
void StageDisplay::Arrange() {
  const int pad = std::max(3, height() / 25);
  const QRect in = rect().adjusted(pad, pad, -pad, -pad);
  const int h = in.height();
  const bool strip = in.width() >= 5 * h;
  const int lightsW = strip ? std::min(in.width() / 6, h * 2) : 0;
  const int beatW = std::min(static_cast<int>(in.width() * 0.28), h * 11 / 10);
  const int tempoW = std::min(static_cast<int>(in.width() * 0.2), strip ? h * 3 / 2 : h);
  const int midX = in.x() + beatW + lightsW + pad * (strip ? 2 : 1);
  const int midW = in.right() + 1 - tempoW - pad - midX;
  const int lightsH = strip ? h : std::max(10, h / 7);

  if (strip) {
    ui_->LabelStageBeat->setGeometry(in.x(), in.y(), beatW, h);
    ui_->StageBeatLights->setGeometry(in.x() + beatW + pad, in.y(), lightsW, lightsH);
  } else {
    ui_->LabelStageBeat->setGeometry(in.x(), in.y(), beatW, h - lightsH - pad / 2);
    ui_->StageBeatLights->setGeometry(in.x(), in.bottom() - lightsH + 1, beatW, lightsH);
  }

  // The set list, read from across a stage, keeps its size: the section
  // gives it room rather than the line shrinking.
  // It runs under the tempo as well, so long names keep their size.
  const bool setList = !ui_->LabelStageSetList->isHidden();
  const int setListH = setList ? h * 36 / 100 : 0;
  const int upperH = h - setListH;
  const int sectionH = upperH / 2;
  ui_->LabelStageSection->setGeometry(midX, in.y(), midW, sectionH);
  ui_->LabelStageNext->setGeometry(midX, in.y() + sectionH, midW, upperH - sectionH);
  ui_->LabelStageSetList->setGeometry(midX, in.y() + upperH, in.right() + 1 - midX, setListH);

  const int tempoX = in.right() + 1 - tempoW;
  const int tempoH = upperH * 70 / 100;
  ui_->LabelStageTempo->setGeometry(tempoX, in.y(), tempoW, tempoH);
  ui_->LabelStageTempoName->setGeometry(tempoX, in.y() + tempoH, tempoW, upperH - tempoH);

  // Numerals, tempo and section keep one size while they change; the
  // longest section name sets it.
  // While no beat is counted the place shows the time signature, smaller.
  const bool twoDigits = ui_->StageBeatLights->Count() >= 10;
  if (ui_->LabelStageBeat->property("counted").toBool()) {
    Fit(ui_->LabelStageBeat, 1.0, twoDigits ? QStringLiteral("12") : QStringLiteral("8"));
  } else {
    Fit(ui_->LabelStageBeat, 0.32, twoDigits ? QStringLiteral("12/8") : QStringLiteral("4/4"));
  }
  Fit(ui_->LabelStageSection, 0.62, QStringLiteral("FILL TO VAR + PERCS"));
  Fit(ui_->LabelStageNext, 0.5, ui_->LabelStageNext->text());
  FitSetList();
  Fit(ui_->LabelStageTempo, 0.8, QStringLiteral("888"));
  Fit(ui_->LabelStageTempoName, 0.3, QStringLiteral("BPM"));
}

// The set list line: the entry that plays and the one after it, each on a
// line of its own, as large as two lines allow and never below a size read
// from two metres; a name too long for that size is cut with an ellipsis
// rather than drawn smaller.
void StageDisplay::FitSetList() {
  QLabel* label = ui_->LabelStageSetList;
  if (label->isHidden()) return;
  const QStringList lines = setListLines_;
  QFont f = label->font();
  const auto fits = [&](int size) {
    f.setPixelSize(size);
    const QFontMetrics fm(f);
    bool ok = fm.lineSpacing() * static_cast<int>(lines.size()) <= label->height();
    for (const QString& line : lines) ok = ok && fm.horizontalAdvance(line) <= label->width() - 4;
    return ok;
  };
  int px = kSetListMinPixels;
  while (px < label->height() && fits(px + 1)) ++px;
  f.setPixelSize(px);
  const QFontMetrics fm(f);
  QStringList shown;
  for (const QString& line : lines) shown << fm.elidedText(line, Qt::ElideRight, label->width() - 4);
  const QString text = shown.join(QLatin1Char('\n'));
  if (label->text() != text) label->setText(text);
  label->setProperty("lines", static_cast<int>(lines.size()));
  SetPixels(label, px);
}

// The largest pixel size at which sample (for an empty one, a capital) fits
// the label's width and maxShare of its height. A word-wrapped label that
// would come out small on one line takes two.
void StageDisplay::Fit(QLabel* label, double maxShare, const QString& sample) {
  const QString text = sample.isEmpty() ? QStringLiteral("M") : sample;
  if (label->wordWrap()) {
    const int oneLine = FitPixels(label, maxShare, text, 1);
    const int twoLines = FitPixels(label, maxShare, text, 2);
    const bool one = oneLine >= kMinTextPixels && oneLine >= twoLines * 4 / 5;
    label->setProperty("lines", one ? 1 : 2);
    SetPixels(label, std::max(kMinTextPixels, one ? oneLine : twoLines));
    return;
  }
  SetPixels(label, std::max(kMinTextPixels, FitPixels(label, maxShare, text, 1)));
}

int StageDisplay::FitPixels(const QLabel* label, double maxShare, const QString& text,
                            int lines) {
  const int room = std::max(1, label->width() - 4);
  const int maxInk = std::max(1, static_cast<int>(label->height() * maxShare));
  const int maxWrapped = static_cast<int>(label->height() * std::min(1.0, maxShare * 1.6));
  QFont f = label->font();
  // lo ends below the smallest size when not even that fits.
  int lo = kMinTextPixels - 1;
  int hi = std::max(kMinTextPixels, label->height() * 2);
  while (lo < hi) {
    const int mid = (lo + hi + 1) / 2;
    f.setPixelSize(mid);
    const QFontMetrics fm(f);
    bool fits = false;
    if (lines > 1) {
      // Wrapped as the label wraps it: at most `lines` lines in the room.
      const QRect r = fm.boundingRect(QRect(0, 0, room, 1 << 20), Qt::TextWordWrap, text);
      fits = r.width() <= room && r.height() <= maxWrapped &&
             r.height() <= fm.lineSpacing() * lines + 1;
    } else {
      fits = fm.horizontalAdvance(text) <= room && fm.tightBoundingRect(text).height() <= maxInk &&
             fm.height() <= label->height() + label->height() / 3;
    }
    if (fits) {
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  return lo;
}

void StageDisplay::SetPixels(QLabel* label, int px) {
  if (label->property("fontDrawn").toInt() == px) return;
  label->setProperty("fontDrawn", px);
  label->setStyleSheet(QStringLiteral("font-size: %1px;").arg(px));
}

void StageDisplay::SetTone(QLabel* label, const char* tone) {
  if (label->property("tone").toString() == QLatin1String(tone)) return;
  label->setProperty("tone", QString::fromLatin1(tone));
  label->style()->unpolish(label);
  label->style()->polish(label);
}

}  // namespace ritmello::ui
