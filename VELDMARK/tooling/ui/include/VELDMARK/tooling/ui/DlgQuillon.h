#pragma once
// The dual-table machine's dialogs without widgets (QuillonDialogWidgets.h shows them):
// - CDlgO2Alarm, "Oxygen Sensor Alarm" (320): shown when the oxygen sensor's alarm lasted; with
//   the controller it switches the shutdown output on once the spindle has stopped and cannot be
//   closed until the machine's power input (119) goes off.
// - CDlgATCConfigQuillon, "Automatic Tool Changer Control" (1876): homes the servo spindle, sets
//   its zero (the home offset) and tests it.
#include <cstdint>
#include <string>

#include "platform/ui/DialogModel.h"

namespace veld {

class CAtcQuillon;
class CTVX;
struct CtlCore;
struct ServoSpindleSettings;

inline constexpr int kIddO2Alarm = 320;
inline constexpr int kIdcO2AlarmText = 1394;
inline constexpr int kIddATCConfigQuillon = 1876;
inline constexpr int kIdcQuillonHome = 1397;
inline constexpr int kIdcQuillonSetZero = 1398;
inline constexpr int kIdcQuillonTest = 1399;

inline constexpr const char* kO2ShutdownText =
    "Controlled Shutdown initiated - the machine should shut off shortly.\n\nMachine must be powered off to continue.";

class CDlgO2Alarm : public vm::ui::DialogModel {
 public:
  // tvx: the controller manager, null with the simulation control.
  CDlgO2Alarm(CtlCore* core, CTVX* tvx, int shutdownOutput);
  // The alarm time as "%H:%M on %m/%d" in the text; the 100 ms timer with the controller, else
  // "Close" at once.
  bool OnInitDialog() override;
  // While input 119 is on: the shutdown output on (once) after input 113 went off. Input 119 off
  // stops the timer and enables "Close".
  void OnTimer();
  // Close (OK) and the close box end the dialog only once the timer stopped.
  void OnOK() override;
  void OnCancel() override;

  bool TimerRunning() const { return m_bTimerRunning; }
  const std::string& AlarmText() const { return m_strText; }

  int m_nShutdownOutput;
  CtlCore* m_pCore;
  CTVX* m_pTVX;
  std::int32_t bOutputPending = 1;

 private:
  bool m_bTimerRunning = false;
  std::string m_strText;
};

class CDlgATCConfigQuillon : public vm::ui::DialogModel {
 public:
  // With the real controller and a servo spindle, keeps its home offset for Cancel. While the
  // dialog exists the end of a run leaves the spindle mode alone.
  CDlgATCConfigQuillon(CtlCore* core, CAtcQuillon& atc);
  ~CDlgATCConfigQuillon() override;
  bool OnInitDialog() override;
  // "&Home..." (the spindle's homed flag cleared first) and "&Test...".
  void OnHome();
  void OnTest();
  // "Set &Zero": the spindle's position now becomes its zero.
  void OnSetZero();
  // "Done".
  void OnOK() override;
  // Restores the home offset.
  void OnCancel() override;

  // The dialog is disabled while the spindle homes.
  bool Busy() const { return m_bBusy; }

  CtlCore* m_pCore;
  CAtcQuillon& m_atc;
  std::int32_t bNoToolAtStart = 0;
  std::int32_t bModeTaken = 0;
  std::int32_t bHomeOffsetChanged = 0;
  double m_dSavedHomeOffset = 0;

 private:
  // Home (clearHomed) or test: the safety checks, the setup mode, the homing and the orientation
  // to zero.
  void HomeAndOrient(bool clearHomed);
  // The servo spindle's settings on the real controller; null otherwise.
  ServoSpindleSettings* Servo() const;
  bool m_bBusy = false;
};

}  // namespace veld
