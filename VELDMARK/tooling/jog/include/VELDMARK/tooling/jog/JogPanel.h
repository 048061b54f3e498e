#pragma once
// The jog panel without its window: which keys and buttons jog which axes, continuous and step
// jogging with increments A, B, C and the speeds Slow, Med, Fast, the not-homed limit, the poll
// that stops a jog whose key was released, whose limit was reached or whose start was refused,
// and the settings of profile section "JogSettings". CDlgJog (JogPanelWidgets.h) is its window;
// tests drive it through a JogPanelView of their own.
#include <cstdint>
#include <string>

namespace vm::ui {
struct KeyEvent;
}

namespace veld {

struct CtlCore;
class CJogMonitor;

// What the panel asks of its window.
class JogPanelView {
 public:
  virtual ~JogPanelView() = default;
  // The focus is on the panel or one of its children.
  virtual bool HasFocus() { return false; }
  virtual void TakeFocus() {}
  virtual void FocusMainWindow() {}
  // The 50 ms poll timer (id 4419).
  virtual void StartTimer() {}
  virtual void KillTimer() {}
  // Posts message 5684 (poll), 5685 (key event) or a command to the panel.
  virtual void PostPoll() {}
  virtual void PostKeyEvent(int code, int kind) { (void)code, (void)kind; }
  virtual void PostCommand(int id) { (void)id; }
  // The buttons show the increment, speed and active state; the labels the units.
  virtual void ShowState() {}
  // Whether a key of jog codes 0-11 is held down now.
  virtual bool JogKeyHeld() { return false; }
};

// The steps and speeds of profile section "JogSettings".
struct JogSettings {
  double steps[3] = {0.001, 0.01, 0.1};
  double speeds[3] = {2, 30, 100};
  int stepMode = 3;
  int style = 0;
  int speed = 1;
  double maxJogDist = 0.5;
};

// Three numbers of a "%.12g %.12g %.12g" list, or false (and the values untouched).
bool ParseJogTriple(const std::string& text, double out[3]);
std::string FormatJogTriple(const double values[3]);
JogSettings ReadJogSettings();
// `JogSteps` and `JogSpeeds` only (the settings dialog's OK).
void WriteJogLists(const double steps[3], const double speeds[3]);

// The distance a jog of a machine that is not homed may move.
inline constexpr double kJogLimitNotHomed = 0.5;

class JogPanel {
 public:
  JogPanel(CtlCore* core, JogPanelView& view, CJogMonitor* monitor);
  ~JogPanel();
  JogPanel(const JogPanel&) = delete;
  JogPanel& operator=(const JogPanel&) = delete;

  // Jogging is allowed: no verify, no run, or a run paused without feedhold with the resume
  // position check on.
  bool JogAllowed() const;
  bool ActivateJog(bool force);
  void Jog(int code);
  void SetIncrement(int mode, bool focus);
  void SetSpeed(int index);
  // Message 5685.
  void OnKeyEvent(int code, int kind);
  // Message 1231 (the button's caption is its code).
  void OnJogButton(int code, bool pressed);
  // Message 5684 and the 50 ms timer.
  void Poll();
  // The keyboard hook: true when the key is eaten.
  bool FilterKey(const vm::ui::KeyEvent& key);
  // WM_PROFILE_SETTINGS: load (0) or save (1).
  void LoadSettings();
  void SaveSettings();
  // The settings dialog's OK: new speeds and steps.
  void SetSpeedsAndSteps(const double speeds[3], const double steps[3]);
  // Leaves jog mode when the window goes.
  void Destroy();

  CtlCore* Core() const { return m_pCore; }
  CJogMonitor* Monitor() const { return monitor_; }

  CtlCore* m_pCore;
  int m_bActive = 0;
  double m_adSteps[3] = {0.001, 0.01, 0.1};
  double m_adSpeeds[3] = {2, 30, 100};
  int m_nTimer = 0;
  uint8_t m_nMoving = 0;
  uint8_t m_nJogAxes = 0;
  uint8_t m_nJogDirs = 0;
  int m_bHalted = 0;
  int m_nIncrement = -1;
  int m_nSpeed = -1;
  int m_nStyle = -1;
  uint8_t m_nUnits = 0;
  int m_bHoldJog = 0;
  int m_bQueued = 0;

 private:
  void Command(int code);
  bool Homed();

  JogPanelView& view_;
  CJogMonitor* monitor_;
};

}  // namespace veld
