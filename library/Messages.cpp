// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/Messages.h"

#include "services/log/DiagnosticLog.h"

namespace ritmello::library {
namespace {

// The sink is not owned. While it is null, messages go only to the log and questions are answered
// no.
MessageSink* gSink = nullptr;
std::function<std::string()> gWelcomeSource;

// This text is used when no source is set or when the source returns an empty string.
constexpr std::string_view kPlaceholderWelcome =
    "Welcome to Ritmello! Choose a style family, press START and play along. "
    "Your options and user banks are kept in the Ritmello folder of your "
    "documents.";

}  // namespace

void SetMessageSink(MessageSink* sink) { gSink = sink; }

void ShowMessage(std::string_view text) {
  LogTagged("Message", text);
  if (gSink) gSink->ShowMessage(std::string(text));
}

void AskYesNo(std::string_view text, std::function<void(bool yes)> answer) {
  LogTagged("Question", text);
  if (gSink) {
    gSink->AskYesNo(std::string(text), std::move(answer));
  } else if (answer) {
    // Without a sink, answer is called at once with false, before AskYesNo returns.
    answer(false);
  }
}

void SetWelcomeTextSource(std::function<std::string()> source) {
  gWelcomeSource = std::move(source);
}

std::string WelcomeText() {
  if (gWelcomeSource) {
    std::string text = gWelcomeSource();
    if (!text.empty()) return text;
  }
  return std::string(kPlaceholderWelcome);
}

}  // namespace ritmello::library
