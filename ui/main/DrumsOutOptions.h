// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The drums as MIDI out in the options: send them or not, the channel, the
// ports to connect and whether the internal drums are muted meanwhile. The
// widget applies each change at once and keeps it in the program's settings
// file; the ports list follows what the sender sees while it is shown.
//
// GUI thread only.

#include <QFrame>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "engine/drumsout/DrumsSender.h"

namespace Ui {
class DrumsOutOptions;
}

namespace ritmello::library {
class ProgramSettings;
}

namespace ritmello::ui {

// What the widget needs of the drums sender; tests hand it a fake.
class DrumsOutLink {
 public:
  virtual ~DrumsOutLink() = default;
  virtual void Apply(const drumsout::DrumsOutSettings& settings) = 0;
  // Every port seen at the sender's last look, with chosen and connected.
  virtual std::vector<drumsout::DrumsPortInfo> Ports() const = 0;
};

// The real sender, owned by whoever made it.
class DrumsSenderLink final : public DrumsOutLink {
 public:
  explicit DrumsSenderLink(drumsout::DrumsSender& sender) : sender_(sender) {}
  void Apply(const drumsout::DrumsOutSettings& settings) override { sender_.Apply(settings); }
  std::vector<drumsout::DrumsPortInfo> Ports() const override { return sender_.Ports(); }

 private:
  drumsout::DrumsSender& sender_;
};

class DrumsOutOptions : public QFrame {
  Q_OBJECT
 public:
  // Shows what `settings` holds (and applies nothing: the program applied it
  // at start-up). Both outlive the widget.
  DrumsOutOptions(DrumsOutLink& link, library::ProgramSettings& settings, QWidget* parent = nullptr);
  ~DrumsOutOptions() override;

  const drumsout::DrumsOutSettings& Current() const { return current_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void CheckDrumsOutToggled(bool on);
  void ComboDrumsChannelChanged(int index);
  void CheckDrumsMuteToggled(bool on);
  void ListDrumsPortsChanged(const std::string& name, bool chosen);
  // Applies current_, keeps it in the settings file and redraws.
  void Commit();
  void DrawControls();
  void DrawPorts();

  std::unique_ptr<Ui::DrumsOutOptions> ui_;
  DrumsOutLink& link_;
  library::ProgramSettings& settings_;
  drumsout::DrumsOutSettings current_;
  QTimer portsTimer_;
  bool drawing_ = false;
};

}  // namespace ritmello::ui
