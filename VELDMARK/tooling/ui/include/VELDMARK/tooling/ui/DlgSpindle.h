#pragma once
// "Setup Spindle" (CDlgSpindle) and "Reset Spindle Fault" (CDlgResetSpindleFault) without widgets:
// their state, rules and commands. The widget dialogs (SpindleDialogWidgets.h) show them.

#include <cstdint>
#include <string>

#include "platform/ui/DialogModel.h"

namespace veld {

class CTVX;
class CXT45KSpindle;
struct CtlCore;

// Control identifiers.
inline constexpr int kIdcSpindleSpeed = 1134;
inline constexpr int kIdcSpindleScroll = 1177;
inline constexpr int kIdcSpindleDisable = 1142;
inline constexpr int kIdcSpindleReverse = 1143;
inline constexpr int kIdcSpindleOn = 1178;
inline constexpr int kIdcSpindleOff = 1179;
inline constexpr int kIdcSpindleMin = 1180;
inline constexpr int kIdcSpindleMax = 1181;
inline constexpr int kIdcSpindleResetOverride = 1182;
inline constexpr int kIdcSpindleZeroOverride = 1184;
inline constexpr int kIdcSpindleDone = 1219;
inline constexpr int kIdcSpindleResetFault = 1347;
inline constexpr int kIdcWarmState = 1596;
inline constexpr int kIdcWarmupNow = 1597;
inline constexpr int kIdcWarmupOptions = 1598;
inline constexpr int kIdcResetFaultButton = 1558;  // "&Reset Fault..."

// Scroll-bar codes (as the window system sends them).
enum class SpindleScroll { kLineLeft, kLineRight, kPageLeft, kPageRight, kThumbPosition, kThumbTrack, kOther };

class CDlgSpindle : public vm::ui::DialogModel {
 public:
  CDlgSpindle();
  // Stores the core; the dialog then runs modally (the caller shows it).
  void SetCore(CtlCore* core) { m_pCore = core; }

  bool OnInitDialog() override;
  // The 1000 ms refresh (only while the override is not fixed).
  void Refresh();
  void OnScroll(SpindleScroll code, int thumb = 0);
  // The speed field left, Enter in it, or "Do&ne": applies the text of the field.
  void ApplySpeedText();
  void OnOn();
  void OnOff();
  void OnReverse();
  void OnDisable();
  void OnResetOverride();
  void OnResetFault();
  void OnDone();

  // What the widgets show beyond the controls' texts and checks.
  int m_nScrollMin = 0;
  int m_nScrollMax = 0;
  int m_nScrollPos = 0;
  bool m_bSpeedControlsShown = true;  // edit, scroll bar, "(min)", "(max)", "RP&M"
  bool m_bZeroOverrideShown = false;
  bool m_bReverseShown = false;
  bool m_bFaultButtonShown = false;
  bool m_bRefreshes = false;  // the 1000 ms refresh runs

  std::int32_t m_nSpeed = 0;
  std::int32_t m_bDisabled = 0;
  std::int32_t m_bReverse = 0;
  CtlCore* m_pCore = nullptr;
  std::int32_t m_nScale = 10;

 protected:
  void DoDataExchange(vm::ui::DataExchange& dx) override;

 private:
  bool OverrideFixed() const;
  int Minimum() const;
  int Maximum() const;
  void SetSpeed(int speed);
};

// "Setup Spindle" of the 45K spindle: the plain dialog with the group "Spindle Warmup".
class CDlg45KSpindleSetup : public CDlgSpindle {
 public:
  explicit CDlg45KSpindleSetup(CXT45KSpindle& spindle);
  bool OnInitDialog() override;
  // The 250 ms timer: the warmed text and whether "&Warmup Now..." may be pressed.
  void OnWarmupTimer();
  void OnWarmupNow();
  void OnWarmupOptions();

  std::string m_strWarmState;  // "Spindle is warmed" or "Spindle is not warmed"

 private:
  CXT45KSpindle& m_spindle;
};

class CDlgResetSpindleFault : public vm::ui::DialogModel {
 public:
  CDlgResetSpindleFault();
  bool OnInitDialog() override;
  // The 500 ms timer: the fault gone by itself closes the dialog with OK.
  void OnTimer();
  // "&Reset Fault...": pulses the fault-reset output until the fault clears or the time is up.
  void OnResetFault();

  CTVX* m_pTVX = nullptr;
  std::int32_t m_nResetTime = 5000;  // ms
  std::int32_t m_nTimer = 0;
};

inline constexpr int kInSpindleFault = 126;
inline constexpr int kOutFaultReset = 108;

}  // namespace veld
