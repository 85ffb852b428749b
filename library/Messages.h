// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How the library talks to the user: the windows implement MessageSink and
// register it; the library itself shows nothing. Texts are UTF-8.

#include <functional>
#include <string>
#include <string_view>

namespace ritmello::library {

class MessageSink {
 public:
  virtual ~MessageSink() = default;
  // GUI thread. A message box with an OK button.
  virtual void ShowMessage(const std::string& text) = 0;
  // GUI thread. A Yes/No question; answer(true) when the user says yes.
  virtual void AskYesNo(const std::string& text,
                        std::function<void(bool yes)> answer) = 0;
};

// GUI thread. nullptr unregisters. The sink must outlive its registration.
void SetMessageSink(MessageSink* sink);

// GUI thread. Without a sink the text goes to the diagnostic log only, and a
// question is answered no.
void ShowMessage(std::string_view text);
void AskYesNo(std::string_view text, std::function<void(bool yes)> answer);

// The welcome text of a first run. Until a source is set, a plain English
// text; the interface language sets a source that returns its own text.
void SetWelcomeTextSource(std::function<std::string()> source);
std::string WelcomeText();

inline constexpr std::string_view kCannotSaveOptions = "ERROR :Cannot save Options";
inline constexpr std::string_view kCannotSaveUsers = "ERROR :Cannot save users";

}  // namespace ritmello::library
