// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the window tests share: a main-window link that records what the
// windows ask of it, a message sink with a chosen answer, and a fresh
// library (own catalogue family, emptied user banks in a temporary folder).

#include <QKeyEvent>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <string>
#include <vector>

#include "engine/player/LibraryLink.h"
#include "engine/player/PlayerState.h"
#include "library/DataFolder.h"
#include "library/Messages.h"
#include "library/Selection.h"
#include "library/StyleCatalogue.h"
#include "library/UserBanks.h"
#include "ui/windows/MainLink.h"

namespace ritmello::ui::test {

struct AppliedStyle {
  int bank;
  int index;
  // What the player reads of the selection state at that moment.
  engine::SlotInfo slot;
};

class FakeLink : public MainLink {
 public:
  std::vector<int> forwardedKeys;
  std::vector<AppliedStyle> applied;
  bool keySkip = false;
  int activations = 0;
  std::u16string extraFile;

  void ForwardKeyDown(QKeyEvent* event) override { forwardedKeys.push_back(event->key()); }
  void SetKeySkip(bool skip) override { keySkip = skip; }
  void ActivateMain() override { ++activations; }
  void ApplyStyle(int bank, int index) override {
    applied.push_back({bank, index, engine::CurrentUserSlot()});
  }
  std::u16string CurrentExtraFile() const override { return extraFile; }
};

class FakeSink : public library::MessageSink {
 public:
  QStringList questions;
  QStringList messages;
  bool answer = false;

  void ShowMessage(const std::string& text) override {
    messages << QString::fromStdString(text);
  }
  void AskYesNo(const std::string& text, std::function<void(bool)> reply) override {
    questions << QString::fromStdString(text);
    reply(answer);
  }
};

// Family 4 ("Latin" on the main window) with 39 styles, family 2 with 24
// and family 5 with 20, named "<family>-<index>", tempo 80 + index, 4/4
// (3/4 for odd indexes); everything else empty.
inline void FillTestCatalogue() {
  library::ResetCatalogue(library::StyleCatalogue);
  const auto fill = [](int family, int count) {
    for (int i = 0; i < count; ++i) {
      library::StyleEntry& e = library::StyleCatalogue[family][i];
      library::SetText(e.Name, std::to_string(family) + "-" + std::to_string(i));
      library::SetText(e.FileName, "t" + std::to_string(family) + "_" + std::to_string(i) + ".mid");
      library::SetText(e.TimeSig, std::string(i % 2 ? "3/4" : "4/4"));
      e.Tempo = 80 + i;
    }
  };
  fill(1, 8);
  fill(2, 24);
  fill(3, 16);
  fill(4, 39);
  fill(5, 20);
}

// A fresh program state for one test: data folder in dir, banks emptied,
// selection and player record at their start values.
inline void ResetProgramState(const QTemporaryDir& dir) {
  library::InitDataFolder(dir.path().toStdString());
  for (int b = 0; b < library::kUserBankCount; ++b) library::EmptyUserBank(b);
  FillTestCatalogue();
  engine::ResetPlayerState();
  library::SelectedBank = 0;
  library::SelectedUserSlot = -1;
  library::BrowserPage = 1;
  library::BrowserSaveMode = false;
}

// Puts a filled slot into user bank 0..3 without touching its file.
inline void PutSlot(int bank, int slot, int family, int index, int tempo,
                    std::vector<int> mutedGroups = {}, std::string extraFile = {},
                    std::string name = {}) {
  library::UserBankSlot& s = library::UserBanks[bank].Slots[slot];
  library::SetText(s.Name, name.empty() ? "Slot " + std::to_string(slot) : name);
  s.Family = static_cast<uint8_t>(family);
  s.Index = static_cast<uint8_t>(index);
  s.Tempo = tempo;
  s.PartMuted = {};
  for (int g : mutedGroups) s.PartMuted[g] = 1;
  library::SetText(s.ExtraFile, extraFile);
}

}  // namespace ritmello::ui::test
