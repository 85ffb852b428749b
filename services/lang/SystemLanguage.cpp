// SPDX-License-Identifier: GPL-3.0-or-later
#include <QLocale>
#include <QStringList>

#include "services/lang/UnitLang.h"

namespace ritmello::services {

// Only the first, most preferred entry counts; an empty list or a too short entry gives an empty
// code, which SetLanguage ignores.
std::string UILanguage() {
  const QStringList preferred = QLocale::system().uiLanguages();
  if (preferred.isEmpty()) return {};
  return LanguageCodeOf(preferred.first().toStdString());
}

}  // namespace ritmello::services
