// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/lang/UnitLang.h"

namespace ritmello::services {

// Each text is filled only by Assign, so it stays empty until SetLanguage receives "it" or "en".
std::string TextOverwriteUser;
std::string TextWelcome;
std::string TextBpmEvery;
std::string TextBars;
std::string TextApplyOptions;
std::string TextOkAccept;
std::string TextDontShowAgain;
std::string TextRemindLater;
std::string TextHomeExit;

namespace {

// One language's texts, one field per global; Assign copies each field's string into its global.
struct LanguageTexts {
  const char* overwriteUser;
  const char* welcome;
  const char* bpmEvery;
  const char* bars;
  const char* applyOptions;
  const char* okAccept;
  const char* dontShowAgain;
  const char* remindLater;
  const char* homeExit;
};

constexpr LanguageTexts kEnglish{
    "Overwrite current USER?",
    "Welcome to Ritmello\r\nNB: Default Settings will be used at first time start",
    "BPM every",
    "Bar/s",
    "Apply Options",
    "OK / ACCEPT",
    "Don't show again",
    "Show this later..",
    "Press HOME button to exit",
};

constexpr LanguageTexts kItalian{
    "Sovrascrivere nella posizione corrente?",
    "Benvenuti in Ritmello\r\nNB: Al primo avvio saranno settate le impostazioni di default",
    "BPM ogni",
    "Misura/e",
    "Applica opzioni",
    "OK / ACCETTA",
    "Non mostrare pi\u00f9",
    "Pi\u00f9 tardi..",
    "Premi il tasto HOME per uscire",
};

// Every global is overwritten, so a switch of language leaves no text of the previous language
// behind.
void Assign(const LanguageTexts& t) {
  TextOverwriteUser = t.overwriteUser;
  TextWelcome = t.welcome;
  TextBpmEvery = t.bpmEvery;
  TextBars = t.bars;
  TextApplyOptions = t.applyOptions;
  TextOkAccept = t.okAccept;
  TextDontShowAgain = t.dontShowAgain;
  TextRemindLater = t.remindLater;
  TextHomeExit = t.homeExit;
}

}  // namespace

// An unknown code keeps whatever was assigned before: "fr" as the first call leaves every text
// empty.
void SetLanguage(std::string_view code) {
  if (code == "it") {
    Assign(kItalian);
  } else if (code == "en") {
    Assign(kEnglish);
  }
}

// Counts bytes, not letters, and changes no case: "IT-ch" gives "IT", which SetLanguage then
// ignores; "i" gives an empty text.
std::string LanguageCodeOf(std::string_view preferredEntry) {
  if (preferredEntry.size() < 2) return {};
  return std::string(preferredEntry.substr(0, 2));
}

}  // namespace ritmello::services
