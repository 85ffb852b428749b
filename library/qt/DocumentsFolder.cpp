// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/qt/DocumentsFolder.h"

#include <QDir>
#include <QStandardPaths>

namespace ritmello::library {

// Only builds the path: the folder is neither created nor checked here. Converting through UTF-16
// keeps non-ASCII characters of the user's folder name.
std::filesystem::path DocumentsDataFolder() {
  const QString documents =
      QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  const QString folder = QDir(documents).filePath(QStringLiteral("Ritmello"));
  return std::filesystem::path(folder.toStdU16String());
}

}  // namespace ritmello::library
