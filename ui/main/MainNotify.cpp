// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's side of the maker's server: the upgrade question and the
// notification panel with its three answers.
#include <QGraphicsOpacityEffect>
#include <array>
#include <QPointer>

#include "library/Messages.h"
#include "services/log/DiagnosticLog.h"
#include "services/upgrade/ServerChecks.h"
#include "services/urlopen/UrlOpener.h"
#include "ui/main/AppGlobals.h"
#include "ui/main/MainW.h"
#include "ui/main/PanelNotify.h"
#include "ui_MainW.h"

namespace ritmello::ui {

// The bank grid with the displays and the two rows of performance buttons:
// everything below the beat lights.
std::array<QWidget*, 3> FormMain::MainControls() const {
  return {ui_->LayoutMiddle, ui_->LayoutCupper, ui_->LayoutCBottom};
}

void FormMain::BuildPanelNotify() {
  panelNotify_ = new PanelNotify(this);
  connect(panelNotify_, &PanelNotify::okClicked, this, &FormMain::LabelOkClick);
  connect(panelNotify_, &PanelNotify::laterClicked, this, &FormMain::LabelLaterClick);
  connect(panelNotify_, &PanelNotify::dontShowAgainClicked, this,
          &FormMain::LabelDontShowAgainClick);
  serverChecks_ = new services::ServerChecks(services::ServerConfigFromSettings(), this);
  connect(serverChecks_, &services::ServerChecks::notificationReady, this,
          &FormMain::Open_Panel_notify);
  connect(serverChecks_, &services::ServerChecks::upgradeAvailable, this, &FormMain::AskUpgrade);
}

// The request runs in the background: start-up goes on, and the question
// comes when the answer does.
void FormMain::check_Upgrade() { serverChecks_->check_Upgrade(); }

void FormMain::AskUpgrade() {
  // A modal question must not fall into a performance: it waits for the stop.
  const int activity = backend_.StreamActivity();
  if (activity == 1 || activity == 2) {
    QTimer::singleShot(1000, this, &FormMain::AskUpgrade);
    return;
  }
  QPointer<FormMain> self(this);
  library::AskYesNo("An upgrade is available for Ritmello, Download it?", [self](bool yes) {
    if (!yes || self == nullptr) return;
    const std::string page = self->serverChecks_->DownloadAddress();
    LogTagged("open url", page);
    services::TURL::Open(page);
    ConfirmExit = false;
    self->close();
  });
}

void FormMain::TimerNotifiesTimer() {
  timerNotifies_.stop();
  serverChecks_->TimerNotifiesTimer(backend_.FirstRun(), backend_.LastNotifyId());
}

void FormMain::Open_Panel_notify() {
  const services::NotifyRecord& notify = serverChecks_->Notify();
  panelNotify_->Open(QString::fromStdString(notify.Title), QString::fromStdString(notify.Text));
  // Only the panel, the keyboard shortcuts and the caption bar react.
  for (QWidget* controls : MainControls()) {
    auto* dim = new QGraphicsOpacityEffect(controls);
    dim->setOpacity(0.1);
    controls->setGraphicsEffect(dim);
    controls->setEnabled(false);
  }
  Log("open panel ok");
}

void FormMain::Close_Panel_Notify(bool remember) {
  for (QWidget* controls : MainControls()) {
    controls->setGraphicsEffect(nullptr);
    controls->setEnabled(true);
  }
  panelNotify_->Close();
  const int32_t id = serverChecks_->Notify().Id;
  if (remember && id != 0) backend_.SaveLastNotifyId(id);
}

void FormMain::LabelOkClick() {
  const std::string& action = serverChecks_->Notify().Action;
  // Only a web page is opened: not a local file, not another scheme.
  if (services::ActionIsWebAddress(action)) {
    LogTagged("open url", action);
    services::TURL::Open(action);
  }
  Close_Panel_Notify(true);
}

void FormMain::LabelLaterClick() { Close_Panel_Notify(false); }

void FormMain::LabelDontShowAgainClick() { Close_Panel_Notify(true); }

}  // namespace ritmello::ui
