// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The information window: the program's title and version over the quick
// reference text that ships beside the executable, read at every show.
// GUI thread only.

#include <QString>
#include <QWidget>
#include <memory>

namespace Ui {
class FormInfo;
}

namespace ritmello::ui {

class MainLink;

class FormInfo : public QWidget {
  Q_OBJECT

 public:
  // GUI thread. versionText is the program version ("1.1.0"). The quick
  // reference is quickReferencePath, or quickreference.txt beside the
  // executable when it is empty.
  FormInfo(MainLink& link, const QString& versionText, QString quickReferencePath = {},
           QWidget* parent = nullptr);
  ~FormInfo() override;

  // Sets the title and reads the quick reference into the view.
  void FormShow();
  void ButtonCloseClick();

  QString QuickReferencePath() const { return quickReferencePath_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;

 private:
  MainLink& link_;
  std::unique_ptr<Ui::FormInfo> ui_;
  QString versionText_;
  QString quickReferencePath_;
};

}  // namespace ritmello::ui
