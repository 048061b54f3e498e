#pragma once
// The value dialogs that act on the machine-control core: Set Position, Goto Position, Setup
// Backlash, Setup Soft Limits, and the value prompt of a running NC program; and the guards of
// the commands that move the machine. The models hold the state, limits and rules; the widget
// dialogs (ValueDialogWidgets.h) show them.
#include <string>

#include "VELDMARK/shell/commands/CommandStrings.h"
#include "VELDMARK/tooling/AtcMoveWarning.h"
#include "common/machines/DlgBase.h"

namespace veld {
struct CtlCore;
}
class ModalRunner;

// Templates.
inline constexpr int kIddSetValue = 137;
inline constexpr int kIddGoto = 173;
inline constexpr int kIddBacklash = 177;
inline constexpr int kIddSoftLimits = 185;
inline constexpr int kIddInputValue = 5105;

// Controls: the four axis fields and their labels (value row i: label, field, unit).
inline constexpr int kIdcAxisField0 = 1021;  // 1021 + axis
inline constexpr int kIdcFeedCaption = 1030;
inline constexpr int kIdcFeedField = 1134;
inline constexpr int kIdcFeedUnit = 1006;
inline constexpr int kIdcGoRapid = 1159;
inline constexpr int kIdcEnableSoftLimits = 1242;
inline constexpr int kIdcPromptText = 1379;
inline constexpr int kIdcPromptValue = 1380;
// The label controls of the rows: left caption and unit of each axis.
inline constexpr int kIdcAxisLabels[4] = {1025, 1027, 1028, 1029};
inline constexpr int kIdcAxisUnits[4] = {1026, 1003, 1004, 1005};
// Soft limits: the negative field of X, Y, Z (the positive ones are 1021-1023).
inline constexpr int kIdcSoftNegative[3] = {1024, 1029, 1030};

// Strings.
inline constexpr int kIdsSetPosition = 2004;
inline constexpr int kIdsSoftLimitsExceeded = 2144;

// The Goto feed's range (internal units per minute).
inline constexpr double kGotoFeedMin = 0.01;
inline constexpr double kGotoFeedMax = 300;

// The base of the dialogs with one value per axis: values 1021-1024 for the core's axes.
class CDlgSetValue : public CDlgBase {
 public:
  explicit CDlgSetValue(int templateId = kIddSetValue);
  bool OnInitDialog() override;

  veld::CtlCore* m_pCore = nullptr;
  double m_dValues[4] = {};
  int m_bRates = 0;
  std::string m_strCaption;
  // The window's title after initialisation (the caption, else the template's own).
  std::string m_strTitle;
  // The fourth row is folded away on machines with fewer than four axes; the widget dialog then
  // moves what lies below it up by one row.
  bool FourthRowCollapsed() const;

 protected:
  void DoDataExchange(vm::ui::DataExchange& dx) override;
  SmartEditMachine Machine() const override;
  int AxisCount() const;
  // Writes the template's texts of the row labels into the controls (before they are relabelled).
  void LoadRowLabels();
};

class CDlgSetPosition : public CDlgSetValue {
 public:
  CDlgSetPosition() : CDlgSetValue(kIddSetValue) {}
  // Shows the displayed positions; on OK they become the new positions. Always 0.
  static int RunSetPosition(veld::CtlCore* core, ModalRunner& runner);
};

class CDlgGoto : public CDlgSetValue {
 public:
  CDlgGoto();
  bool OnInitDialog() override;
  // Values from the target (machine coordinates) or, without one, from the current positions;
  // the answer of GotoPosition, or 0 on Cancel.
  static int RunGoto(veld::CtlCore* core, const double* target, ModalRunner& runner);

  double m_dFeed = 0;
  int m_bRapid = 0;

 protected:
  void DoDataExchange(vm::ui::DataExchange& dx) override;
};

class CDlgSetBacklash : public CDlgSetValue {
 public:
  CDlgSetBacklash();
  bool OnInitDialog() override;
  double GetMaxValue(int id) override;
  double GetMinValue(int id) override;
  // 1 after OK (the core has the new distances), 0 on Cancel.
  static int RunBacklash(veld::CtlCore* core, ModalRunner& runner);

  double m_dFeed = 0;
  double m_dMinFeed = 1;
  double m_dMaxFeed = 20;
  double m_dMinDist = 0;
  double m_dMaxDist = 0.05;

 protected:
  void DoDataExchange(vm::ui::DataExchange& dx) override;
};

class CDlgSoftLimits : public CDlgBase {
 public:
  CDlgSoftLimits();
  bool OnInitDialog() override;
  void OnOK() override;
  double GetMaxValue(int id) override;
  double GetMinValue(int id) override;
  // The dialog's result; on OK the limits and the enable bit are in the core.
  static int RunSoftLimits(veld::CtlCore* core, ModalRunner& runner);

  veld::CtlCore* m_pCore = nullptr;
  int m_bEnable = 0;
  double m_dLimits[3][2] = {};  // per axis {negative, positive}

 protected:
  void DoDataExchange(vm::ui::DataExchange& dx) override;
  SmartEditMachine Machine() const override;

 private:
  int Axes() const;
  // The axis and side of a limit field; false for other ids.
  static bool LimitField(int id, int& axis, bool& positive);
};

// The prompt of a running NC program for one number.
class CDlgInputValue : public CDlgBase {
 public:
  explicit CDlgInputValue(void* parent = nullptr);
  bool OnInitDialog() override;
  double GetMaxValue(int id) override;
  double GetMinValue(int id) override;
  // The 1000 ms timer: a stop of the program (a status code) cancels the prompt.
  void OnTimer();

  double m_dValue = 0;
  double m_dMin = 0;
  double m_dMax = 0;
  std::string m_strPrompt;
  std::string m_strCaption;
  // Whether the 1000 ms timer runs (the widget dialog starts it after initialisation).
  bool m_bTimerRunning = false;
  // The core whose stop ends the prompt (the process's core unless set).
  veld::CtlCore* m_pCore = nullptr;

 protected:
  void DoDataExchange(vm::ui::DataExchange& dx) override;
};

// 1 when homing is not required before jogging or the machine is homed. Otherwise 0; with warn
// the shell tells the operator once, until the warning is re-armed.
int CheckMachineHomed(veld::CtlCore* core, int warn);

// The program line of a Goto to target (machine coordinates): "G0" or "G1F<feed>", then one word
// per axis in the operator's units relative to the work offset.
std::string GotoLine(veld::CtlCore* core, const double target[4], double feed, bool rapid);
// With soft limits on and the machine homed: false when no axis moves; otherwise the target is
// pulled back along the line of travel into the soft-limit box. True (target untouched) when soft
// limits do not apply.
bool GotoClipTarget(veld::CtlCore* core, double target[4]);
// Moves to target: the result of running the line, or 1 when nothing moves.
int GotoPosition(veld::CtlCore* core, double target[4], double feed, bool rapid);
