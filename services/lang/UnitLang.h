// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The interface language: English or Italian, chosen once at start-up from
// the system's preferred language. The texts are plain globals, read on the
// GUI thread at the moment they are shown; empty until the first SetLanguage.

#include <string>
#include <string_view>

namespace ritmello::services {

extern std::string TextOverwriteUser;
extern std::string TextWelcome;
extern std::string TextBpmEvery;
extern std::string TextBars;
extern std::string TextApplyOptions;
extern std::string TextOkAccept;
extern std::string TextDontShowAgain;
extern std::string TextRemindLater;
extern std::string TextHomeExit;

// GUI thread. "it" and "en" assign their texts; any other code changes
// nothing (the comparison is exact: two lower-case letters).
void SetLanguage(std::string_view code);

// The two-letter code of a preferred-language entry such as "it-CH" or
// "en_GB": its first two characters, or an empty text for a shorter entry.
std::string LanguageCodeOf(std::string_view preferredEntry);

// GUI thread. The system's preferred interface language as a two-letter
// code (first entry of the preferred-language list). Needs the Qt build.
std::string UILanguage();

}  // namespace ritmello::services
