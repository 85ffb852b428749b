// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/urlopen/UrlOpener.h"

#include <QProcess>
#include <QString>
#include <QStringList>

namespace ritmello::services {

namespace {

bool StartDetached(const std::string& program, const std::vector<std::string>& args) {
  QStringList arguments;
  for (const std::string& a : args) arguments << QString::fromStdString(a);
  // An argument list, never a command line: no shell reads the address.
  return QProcess::startDetached(QString::fromStdString(program), arguments);
}

// A function-local static holds the launcher that Open uses. It starts as StartDetached on first
// use, and SetLauncher overwrites it in place.
TURL::Launcher& CurrentLauncher() {
  static TURL::Launcher launcher = StartDetached;
  return launcher;
}

}  // namespace

void TURL::Open(std::string_view address) {
  // These addresses are dropped without a word, and the launcher's result is ignored too.
  if (address.empty() || address.front() == '-') return;
  CurrentLauncher()(OpenerProgram(), {std::string(address)});
}

void TURL::SetLauncher(Launcher launcher) {
  // An empty function brings back StartDetached, so the stored launcher is never an empty
  // callable.
  CurrentLauncher() = launcher ? std::move(launcher) : Launcher(StartDetached);
}

std::string TURL::OpenerProgram() {
#ifdef __APPLE__
  return "open";
#else
  return "xdg-open";
#endif
}

}  // namespace ritmello::services
