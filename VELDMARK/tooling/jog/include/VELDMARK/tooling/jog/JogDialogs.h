#pragma once
// The jog dialogs as models: "Jog Settings" (CDlgJogSet), the modal jog base with its own keys
// and speeds (CDlgJogModalBase), "Jog Axes To Resume Position" (CDlgJogModal) and the jog to the
// tool-height sensor (CDlgJogToolProbe). Their widget dialogs are in JogWidgets.h.
#include <cstdint>
#include <string>

#include "common/machines/DlgBase.h"

namespace vm::ui {
struct KeyEvent;
}
class ModalRunner;

namespace veld {

struct CtlCore;
class JogPanel;

inline constexpr int kIddJogSettings = 176;
inline constexpr int kIddJogModal = 288;
inline constexpr int kIddJogToolProbe = 5103;

// Jog Settings fields.
inline constexpr int kIdcJogSlow = 1168;
inline constexpr int kIdcJogMedium = 1171;
inline constexpr int kIdcJogFast = 1172;
inline constexpr int kIdcJogStepA = 1057;
inline constexpr int kIdcJogStepB = 1065;
inline constexpr int kIdcJogStepC = 1066;

// The arrow buttons of the modal dialogs: first axis +/-, second +/-, third +/-, fourth +/-.
inline constexpr int kIdcArrowButtons[8] = {1314, 1313, 1315, 1316, 1317, 1318, 1320, 1319};
inline constexpr int kArrowCodes[8] = {5, 3, 7, 1, 10, 9, 2, 8};
inline constexpr int kIdcModalHeading = 1321;

// The tool-probe jog dialog's fields.
inline constexpr int kIdcProbeX = 1579;
inline constexpr int kIdcProbeY = 1437;
inline constexpr int kIdcProbeZ = 1438;
inline constexpr int kIdcProbeSpindleLabel = 1582;
inline constexpr int kIdcSensorPicture = 1581;

class CDlgJogSet : public CDlgBase {
 public:
  explicit CDlgJogSet(CtlCore* core);
  bool OnInitDialog() override;
  double GetMaxValue(int id) override;
  double GetMinValue(int id) override;
  void OnOK() override;

  // Runs the dialog with the panel's speeds and steps; on OK they are written to the profile
  // and given to the panel. The dialog's result.
  static int Edit(JogPanel& panel, ModalRunner& runner);

  CtlCore* m_pCore;
  double m_adSpeeds[3] = {};
  double m_adSteps[3] = {};
  double m_dMaxStep = 1.0;

 protected:
  void DoDataExchange(vm::ui::DataExchange& dx) override;
};

// What a modal jog dialog asks of its window.
class JogModalView {
 public:
  virtual ~JogModalView() = default;
  virtual void PostPoll() {}
  virtual void PostKeyEvent(int code, int kind) { (void)code, (void)kind; }
  virtual void PostCommand(int id) { (void)id; }
  // A button drawn lit (blinking) or not; the speed buttons checked.
  virtual void LightButton(int id, bool lit) { (void)id, (void)lit; }
  virtual void SetDefaultButton(int id) { (void)id; }
  // Caps Lock is on: the simulation control's sensor contact.
  virtual bool CapsLockOn() { return false; }
  // The sensor picture shows contact or not.
  virtual void ShowContact(bool contact) { (void)contact; }
};

class CDlgJogModalBase : public CDlgBase {
 public:
  CDlgJogModalBase(int templateId, CtlCore* core, JogPanel* panel);
  ~CDlgJogModalBase() override;
  void SetView(JogModalView* view) { view_ = view != nullptr ? view : &noView_; }

  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  bool OnCommand(int id) override;
  // The window goes: the jog panel takes the speed chosen here.
  void Destroy();

  virtual void Jog(int code);
  // The axis mask to jog (0: none); may change the style (1 continuous, 0 step).
  virtual int JogFilter(int axisMask, int& style, int code);
  virtual void OnTimer();
  void Poll();
  void SetJogSpeedIndex(int index);
  // Message 5685 and 1231.
  void OnKeyEvent(int code, int kind);
  void OnArrowButton(int id, bool pressed);
  // The modal keyboard hook: true when eaten.
  bool FilterKey(const vm::ui::KeyEvent& key);
  bool FourAxes() const;

  CtlCore* m_pCore;
  int m_nSpeed = -1;
  uint8_t m_nMoving = 0;
  int m_bHalted = 0;
  uint8_t m_nJogAxes = 0;
  uint8_t m_nJogDirs = 0;
  double m_adSpeeds[3] = {2, 30, 100};
  double m_dKeptSpeed = 0;
  uint8_t m_nKeptContinuous = 0;
  double m_dKeptStep = 0;

 protected:
  void Restore();
  JogModalView& View() { return *view_; }

  JogPanel* panel_;
  JogModalView noView_;
  JogModalView* view_ = &noView_;
  bool restored_ = false;
  bool destroyed_ = false;
};

// "Jog Axes To Resume Position".
class CDlgJogModal : public CDlgJogModalBase {
 public:
  CDlgJogModal(CtlCore* core, JogPanel* panel);
  bool OnInitDialog() override;
  int JogFilter(int axisMask, int& style, int code) override;
  void OnTimer() override;
  // Bit i: axis i must move positive; bit 8 + i: negative.
  uint16_t ComputeNeeds() const;
  // The needs now, the buttons and "C&ontinue" following them.
  void UpdateNeeds();

  double m_dResume[4] = {};
  uint16_t m_nNeeds = 0xFFFF;
  int m_bCancelDefault = 0;
  int m_nTicks = 0;
  bool m_bBlinkOn = false;

 private:
  bool first_ = true;
};

// The real controller's tool-height sensor and probe latch, reached under its manager's lock.
class ProbeLatch {
 public:
  virtual ~ProbeLatch() = default;
  // Controller input 118: the tool touches the sensor.
  virtual bool SensorOn() = 0;
  virtual void ClearTrigger() = 0;
  virtual bool Triggered() = 0;
  // The position of axis 0-2 captured at the trigger.
  virtual double Capture(int axis) = 0;
  virtual bool SpindleUsesAxis() = 0;
  // The spindle axis's position in revolutions; false when it cannot be read.
  virtual bool SpindleRevolutions(double* revolutions) = 0;
  // The Z axis's stop-switch input (a logical input) and its mode.
  virtual void SetStopSwitch(int logicalInput, int mode) = 0;
};

inline constexpr const char* kCaptureWarning =
    "Warning: Position wasn't properly captured.\n\nPlease retract the Z axis and contact the sensor again.";

// The jog to the tool-height sensor. With the simulation control Caps Lock is the sensor and the
// capture is the position at the contact.
class CDlgJogToolProbe : public CDlgJogModalBase {
 public:
  CDlgJogToolProbe(CtlCore* core, JogPanel* panel, ProbeLatch* latch = nullptr);
  bool OnInitDialog() override;
  int JogFilter(int axisMask, int& style, int code) override;
  void OnTimer() override;
  // The sensor contact changed (the timer reads it).
  void OnContact(bool contact);
  void ShowCapture();

  std::string m_strCaption;
  std::string m_strHeading;
  int m_bCaptureSpindle = 0;
  int m_bSpindleAxis = 0;
  int m_bCaptureFailed = 0;
  double m_dX = 0;
  double m_dY = 0;
  double m_dZ = 0;
  double m_dSpindleRevs = 0;
  int m_bContact = 0;
  ProbeLatch* m_pLatch;

 protected:
  void DoDataExchange(vm::ui::DataExchange& dx) override;

 private:
  double shownThird_ = 0;
};

}  // namespace veld
