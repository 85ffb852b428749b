// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window: start-up and exit, the performance controls, the status
// display with its beat lights, and the layout by window shape. Everything
// here runs on the GUI thread.

#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QWidget>
#include <array>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include "engine/midi/MidiMap.h"
#include "ui/main/Backend.h"
#include "ui/main/LayoutRules.h"
#include "ui/windows/MainLink.h"

class QFrame;
class QLabel;
class QPushButton;

namespace Ui {
class FormMain;
}

namespace ritmello::services {
class ServerChecks;
}

namespace ritmello::ui {

class Overlay;
class OptionsPanel;
class BeatLight;
class FlowGrid;
class FormDisplay;
class FormEditDrum;
class FormInfo;
class StageDisplay;

// The button's own sheet: its drawn font size and the room for its key hint.
void ApplyButtonSheet(QPushButton* b);
class FormMidiSetup;
class MidiLink;
class ExtraFilePanel;
class PanelNotify;
class SetListPanel;
class SongBook;
class SongStrip;

class FormMain : public QWidget, public GuiUpdates, public MainLink {
  Q_OBJECT

 public:
  // GUI thread. Runs the creation steps: language, INIZIALIZE_ALL and the
  // upgrade check. dataFolder empty: the Ritmello folder in the documents.
  explicit FormMain(Backend& backend, QWidget* parent = nullptr);
  ~FormMain() override;

  // Start-up steps (public so the loading window and tests can follow them).
  void INIZIALIZE_ALL();
  void check_Upgrade();
  void TimerInitTimer();
  // Puts the interface language's texts on the panels' controls.
  void AssignLanguages();

  // Exit.
  void ButtonExitClick();
  void ButtonCancelClick();

  // Performance controls.
  void ButtonStartMouseDown();
  void ButtonIntroMouseDown();
  void ButtonEndMouseDown();
  void ButtonStdVarMouseDown();
  void ButtonFill1MouseDown();
  void ButtonFill2MouseDown();
  void ButtonPercMouseDown();
  void ButtonTlockClick();
  void ButtonAccClick();
  void ButtonRitClick();
  void ButtonFadeClick();
  void Button3MouseDown();
  void Button3MouseUp();
  void Button5MouseDown();
  void Button5MouseUp();
  void ButtonTapMouseDown(Qt::MouseButton button);
  void ButtonTapLongTap();
  void DrawFixedLed();
  void MetronomeConfig(bool isMetronome) override;
  void ShowStyleName(const std::string& name) override;
  void RequestExtraFile(const std::string& file) override;
  // The extra file the current style asks for; the extra file panel shows it.
  QString ExtraFileRequest;
  // Keyboard, also for keys passed on by the secondary windows.
  void FormKeyDown(int key, const QString& keyChar, bool autoRepeat = false);
  void FormKeyUp(int key);
  // Set by the style browser while its rename field is open.
  void SetKeySkip(bool skip) override { KEY_SKIP = skip; }
  // What the secondary windows ask of the main window.
  void ForwardKeyDown(QKeyEvent* event) override;
  void ActivateMain() override;
  void ApplyStyle(int bank, int index) override { backend_.ApplyStyle(bank, index); }
  std::u16string CurrentExtraFile() const override { return ExtraFileRequest.toStdU16String(); }
  // GUI thread, once at start-up: the windows the main window opens.
  void SetSecondaryWindows(FormDisplay* browser, FormEditDrum* drumParts, FormInfo* info);
  bool KeySkip() const { return KEY_SKIP; }

  // Status display.
  void Timer1Timer();
  void TimerLedTimer();
  void TimerCtrlsTimer();
  void EnableCircles(int count);
  void LightCircles(int beat);
  void Draw_DrumPartInfo();
  // The position, the state word, the beat lights and the stage display, all
  // from one reading of what is heard. outputChecked: the control tick has
  // just looked at the output.
  void ShowHeard(const Heard& heard, bool outputChecked);
  int EnabledCircles() const { return enabledCircles_; }
  // The output's state line over the second display panel, shown while the
  // player is stopped and there is something to say.
  QLabel* OutputStateLine() const { return outputState_; }

  // Stage display: redrawn by the display timers; the set list line is
  // filled through Stage()->SetSetListLine.
  void DrawStage(const Heard& heard);
  StageDisplay* Stage() const { return stage_; }
  // Full screen on and off (F11, the caption-bar button).
  void ToggleFullScreen();

  // Layout.
  void SetGraphics();
  void ArrangeDisplayOs();
  bool RelayoutPending() const { return relayoutPending_; }
  T_VIEW View() const { return view_; }

  // Places where the secondary windows and panels are opened; the windows
  // themselves are built elsewhere.
  void ButtonInfoClick();
  void OpenOptions();
  void CloseOptions();
  OptionsPanel* PanelOptions() const { return panelOptions_; }
  void OpenEditClick();
  void ButtonFileClick();
  void LabelStyleNameClick();
  void ResizePanelExtra(bool reduced);
  ExtraFilePanel* PanelExtraFile() const { return extraFile_; }

  // Bank buttons: a press, a click and a long tap on a user bank.
  void ButtonBankMouseDown(QPushButton* sender, Qt::MouseButton button);
  void ButtonBankClick(QPushButton* sender);
  void ButtonBankUserGesture(QPushButton* sender);
  void PlaceRectangleFamily(QPushButton* button);

  // Haptic feedback: the desktop has none; kept so the handlers read as
  // designed.
  void HapticPulse() {}

  // MIDI control: opens the inputs (the program calls it once the window
  // exists; tests leave the inputs closed).
  void StartMidi();
  // A control played from a pedal: the handler its button or key runs. The
  // section controls act only while their buttons are enabled.
  void PerformMidiAction(midi::MidiAction action);
  // Set list (Left / Right keys) and the styles of the current family.
  void SetListStep(int direction);
  void StyleStep(int direction);

  // Set lists of songs (MainSongs.cpp). The editor over the window; a song
  // step (false when no set list is on stage); the chart's pages (Up / Down
  // while a chart shows, and their pedals).
  void OpenSetLists();
  bool SongStep(int direction);
  void ChartPage(int direction);
  bool ChartShown() const;
  SongBook& Songs() { return *songBook_; }
  SetListPanel* SetListEditor() const { return setListPanel_; }
  SongStrip* Strip() const { return songStrip_; }
  MidiLink& Midi() { return *midiLink_; }
  FormMidiSetup* MidiSetupPage() { return midiSetup_; }

  QTimer& Timer1() { return timer1_; }
  QTimer& TimerLed() { return timerLed_; }
  QTimer& TimerCtrls() { return timerCtrls_; }
  QTimer& TimerInit() { return timerInit_; }
  QTimer& TimerNotifies() { return timerNotifies_; }

  // Server notifications and the upgrade question.
  void TimerNotifiesTimer();
  void Open_Panel_notify();
  void Close_Panel_Notify(bool remember);
  void LabelOkClick();
  void LabelLaterClick();
  void LabelDontShowAgainClick();
  services::ServerChecks& Server() { return *serverChecks_; }
  PanelNotify* PanelNotifyWidget() const { return panelNotify_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 public slots:
  // Opens the MIDI mapping page (the options panel's MIDI button).
  void ShowMidiSetup();

 private:
  void BuildMidi();
  void BuildSongs();
  void ResumeSongs();
  void SongChosen();
  void LoadStageSong();
  void AdoptSongChart();
  void StoreSongChoice();
  void DrawSongStrip();
  void PlaceSongStrip();
  void FormCreate();
  void FormShow();
  void FormClose();
  bool FormCloseQuery();
  void BuildOverlays();
  void BuildKeyHints();
  void BuildPanels();
  void BuildExtraFilePanel();
  void ConnectControls();
  void ConnectBanks();
  void SetupTimers();
  void BuildOutputState();
  void ShowOutputState(int activity);
  void FormResize();
  void ArrangeMeters();
  void ApplyFontSizes(double familyItemWidth);
  void SetOverlay(Overlay* o, bool visible);
  BeatLight* Circle(int i) const;
  void ShowPanelExit();
  void CenterPanels();
  void BuildStage();
  // The bank-button cells and the stage display's place without a chart
  // (stageHome_), then PlaceStage.
  void ArrangeBanksAndStage();
  // The stage display at its place for the chart's state.
  void PlaceStage();
  // Where a chart goes, full size and as the small box.
  QRect ChartFullArea() const;
  QRect ChartReducedArea() const;
  void PlaceKeyHint(QPushButton* button);
  void BuildPanelNotify();
  std::array<QWidget*, 3> MainControls() const;
  // Asks whether to download a newer version, once the player is stopped.
  void AskUpgrade();

  Backend& backend_;
  std::unique_ptr<Ui::FormMain> ui_;

  QTimer timer1_;
  QTimer timerLed_;
  QTimer timerCtrls_;
  QTimer timerInit_;
  QTimer timerNotifies_;

  bool KEY_SKIP = false;
  bool relayoutPending_ = false;
  bool closing_ = false;
  T_VIEW view_ = T_VIEW::Landscape;
  int enabledCircles_ = 1;

  Overlay* rect1_ = nullptr;      // START / STOP beat flash
  Overlay* rect2_ = nullptr;      // INTRO
  Overlay* rectV1_ = nullptr;     // STANDARD
  Overlay* rectV2_ = nullptr;     // VARIATION
  Overlay* rect3_ = nullptr;      // FILL TO STD
  Overlay* rect4_ = nullptr;      // FILL TO VAR
  Overlay* rect5_ = nullptr;      // END
  Overlay* rectPerc_ = nullptr;
  Overlay* rectAcc_ = nullptr;
  Overlay* rectRit_ = nullptr;
  Overlay* rectFade_ = nullptr;
  Overlay* rectTlook_ = nullptr;
  QWidget* rectangleFamily_ = nullptr;

  FormDisplay* browser_ = nullptr;
  FormEditDrum* drumParts_ = nullptr;
  FormInfo* info_ = nullptr;

  QFrame* panelExit_ = nullptr;
  OptionsPanel* panelOptions_ = nullptr;
  StageDisplay* stage_ = nullptr;
  QRect stageHome_;  // the stage display's place without a chart, window coordinates
  bool stageOverPanels_ = false;  // stageHome_ lies over the small display panels
  QPushButton* buttonFullScreen_ = nullptr;
  bool metronome_ = false;  // the loaded style is a metronome
  MidiLink* midiLink_ = nullptr;
  FormMidiSetup* midiSetup_ = nullptr;
  ExtraFilePanel* extraFile_ = nullptr;
  PanelNotify* panelNotify_ = nullptr;
  QLabel* outputState_ = nullptr;  // the output's state over the second display panel
  services::ServerChecks* serverChecks_ = nullptr;
  std::unique_ptr<SongBook> songBook_;
  SetListPanel* setListPanel_ = nullptr;
  SongStrip* songStrip_ = nullptr;
  QPushButton* buttonSetLists_ = nullptr;
  // The chart of a song chosen while playing, shown when its style begins.
  std::optional<QString> songChartPending_;
  // Songs whose missing style or chart has been logged (list, song).
  std::set<std::pair<int, int>> toldMissing_;
};

}  // namespace ritmello::ui
