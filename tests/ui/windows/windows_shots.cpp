// SPDX-License-Identifier: GPL-3.0-or-later
// Screenshots of the secondary windows in their main states, for a look by
// eye: windows_shots <folder>. Uses the real catalogue and a temporary data
// folder; writes browser_*.png, drum.png and info*.png.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "WindowsTestSupport.h"
#include "ui/windows/BigDisplay.h"
#include "ui/windows/DrumEditDisplay.h"
#include "ui/windows/UnitInfo.h"

using namespace ritmello;
using namespace ritmello::ui;

namespace {

// Pending events are processed first so layout and painting are done before the grab. The image
// format follows the name's suffix, and the save result is not checked.
void Save(QWidget& w, const QDir& out, const char* name) {
  QApplication::processEvents();
  w.grab().save(out.filePath(QString::fromLatin1(name)));
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // The output folder is the first argument if given, otherwise the current folder.
  const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath());
  QTemporaryDir data;
  library::InitDataFolder(data.path().toStdString());
  // Every user bank is emptied before the catalogue loads, so the shots show only the three slots
  // filled below.
  for (int b = 0; b < library::kUserBankCount; ++b) library::EmptyUserBank(b);
  library::LoadCatalogue();
  test::PutSlot(0, 0, 1, 2, 96, {0, 3}, "/home/me/charts/Autumn leaves.pdf", "Autumn leaves");
  test::PutSlot(0, 1, 3, 0, 132, {}, "", "Take the A train");
  test::PutSlot(0, 2, 4, 5, 104, {5}, "/home/me/lyrics.png", "Besame mucho");
  engine::PlayerState.CurBank = 1;
  engine::PlayerState.CurStyle = 2;
  test::FakeLink link;

  FormDisplay browser(link);
  browser.resize(395, 636);
  browser.BankButtonPressed(1, Qt::LeftButton);
  Save(browser, out, "browser_family.png");
  // 255 is the first user bank's button.
  browser.BankButtonPressed(255, Qt::LeftButton);
  Save(browser, out, "browser_user.png");
  // A right click on tile 1 of the user bank opens the rename bar for that shot.
  browser.PanelMouseDown(1, Qt::RightButton);
  Save(browser, out, "browser_rename.png");
  // A right click on the user bank switches to save mode for the last browser shot.
  browser.BankButtonPressed(255, Qt::RightButton);
  Save(browser, out, "browser_save.png");
  browser.hide();

  engine::PlayerState.PartMuted[0] = true;
  engine::PlayerState.PartMuted[3] = true;
  engine::PlayerState.HoldDrumParts = true;
  engine::PlayerState.ClickOn = true;
  FormEditDrum drum(link);
  drum.resize(800, 484);
  drum.show();
  drum.Timer1Timer();
  // Each tick flips the blink phase, so one more tick is given if the exit label is hidden after
  // the first.
  if (drum.findChild<QWidget*>(QStringLiteral("LabelExit"))->isHidden()) drum.Timer1Timer();
  Save(drum, out, "drum.png");
  drum.hide();

  const QString ref = data.filePath(QStringLiteral("quickreference.txt"));
  QFile f(ref);
  if (f.open(QIODevice::WriteOnly)) {
    // The last line is longer than the window is wide so the shot shows word wrap.
    f.write("RITMELLO QUICK REFERENCE\n\nSTART / STOP: space bar, 0 or Enter. INTRO: 1. "
            "STANDARD: 2, VARIATION: 3. FILL TO STD: 4, FILL TO VAR: 5. END: 6. PERCS: 7.\n"
            "TEMPO: + and - or Page Up and Page Down. TAP: T. FADE: Q.\n\n"
            "A long line that has to wrap inside the window because it is much longer than "
            "the window is wide, to show the word wrap of the view.\n");
    f.close();
  }
  FormInfo info(link, QStringLiteral("1.1.0"), ref);
  info.resize(640, 480);
  info.show();
  Save(info, out, "info.png");
  info.hide();
  // The file is never created, so this shot shows the failure sentence.
  FormInfo missing(link, QStringLiteral("1.1.0"), data.filePath(QStringLiteral("none.txt")));
  missing.resize(640, 480);
  missing.show();
  Save(missing, out, "info_missing.png");
  // Always returns 0, even if a screenshot failed to save.
  return 0;
}
