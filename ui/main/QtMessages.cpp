// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main/QtMessages.h"

#include <QApplication>
#include <QMessageBox>

namespace ritmello::ui {

void QtMessageSink::ShowMessage(const std::string& text) {
  // This call blocks until the box is closed; with no active window, the box has no parent.
  QMessageBox::information(QApplication::activeWindow(), QStringLiteral("Ritmello"),
                           QString::fromStdString(text));
}

void QtMessageSink::AskYesNo(const std::string& text, std::function<void(bool yes)> answer) {
  auto* box = new QMessageBox(QMessageBox::Question, QStringLiteral("Ritmello"),
                              QString::fromStdString(text),
                              QMessageBox::Yes | QMessageBox::No,
                              QApplication::activeWindow());
  // The box deletes itself once closed, so nothing else has to own it.
  box->setAttribute(Qt::WA_DeleteOnClose);
  // answer is moved into the lambda and runs once, on finished; any result other than Yes counts
  // as no.
  QObject::connect(box, &QMessageBox::finished, box, [answer = std::move(answer)](int result) {
    if (answer) answer(result == QMessageBox::Yes);
  });
  // open returns at once, so AskYesNo returns before the user has answered.
  box->open();
}

}  // namespace ritmello::ui
