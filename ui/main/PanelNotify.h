// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The panel that shows a notification from the maker's server over the main
// window: title, message and three answers. Title and message are shown as
// plain text whatever they hold. The "Don't show again" label hangs below the
// panel's lower edge, as designed; the panel keeps it in place.
//
// GUI thread.

#include <QFrame>
#include <QPointer>
#include <memory>

class QLabel;

namespace Ui {
class PanelNotify;
}

namespace ritmello::ui {

class PanelNotify : public QFrame {
  Q_OBJECT

 public:
  // parent: the main window; the panel centres itself in it.
  explicit PanelNotify(QWidget* parent);
  ~PanelNotify() override;

  // Shows the panel with "Don't show again", centred and in front.
  void Open(const QString& title, const QString& message);
  // Hides the panel and its "Don't show again".
  void Close();

  QLabel* LabelTitle() const;
  QLabel* LabelMsg() const;
  QLabel* LabelDontShowAgain() const;

 signals:
  // LabelOk or LabelMsg clicked.
  void okClicked();
  void laterClicked();
  void dontShowAgainClicked();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void Centre();
  void PlaceDontShowAgain();

  std::unique_ptr<Ui::PanelNotify> ui_;
  QPoint dontShowOffset_;
  // Lives on the window, so it may go before the panel does.
  QPointer<QLabel> dontShow_;
};

}  // namespace ritmello::ui
