// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The JACK transport options: lead the transport (timebase master) and
// follow another master's start and stop, kept in the program settings
// ("transport.master", "transport.follow") and applied at once, with a line
// that says whether they are in effect (only while the sound is on JACK).
// Self-contained: it reads, applies and saves its own settings. GUI thread.

#include <QFrame>
#include <QTimer>
#include <memory>

namespace Ui {
class TransportOptions;
}

namespace ritmello::library {
class ProgramSettings;
}

namespace ritmello::ui {

inline constexpr const char* kTransportMasterKey = "transport.master";
inline constexpr const char* kTransportFollowKey = "transport.follow";

// The stored transport settings, applied to the engine (at start-up).
void ApplyStoredTransport(const library::ProgramSettings& settings);

class TransportOptions : public QFrame {
  Q_OBJECT

 public:
  // Shows and applies the stored settings (loading the settings file first
  // if nobody has yet).
  explicit TransportOptions(QWidget* parent = nullptr);
  ~TransportOptions() override;

  // The line again: whether the sound is on JACK now.
  void RefreshState();

 private:
  void Changed();

  std::unique_ptr<Ui::TransportOptions> ui_;
  QTimer stateTimer_;
};

}  // namespace ritmello::ui
