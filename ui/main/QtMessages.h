// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The library's messages as Qt message boxes.

#include "library/Messages.h"

class QWidget;

namespace ritmello::ui {

class QtMessageSink : public library::MessageSink {
 public:
  // GUI thread. Message boxes stay on top of the window that is current.
  void ShowMessage(const std::string& text) override;
  // GUI thread. Non-modal: answer runs when the user has chosen.
  void AskYesNo(const std::string& text, std::function<void(bool yes)> answer) override;
};

}  // namespace ritmello::ui
