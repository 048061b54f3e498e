#pragma once
// The changers' operator dialogs as the changers reach them. The program installs its windows;
// without them (headless tools, tests of the sequences) the waits and the reference-tool steps
// ask through the UI port's message box, and the dialogs that only the windows can show are not
// shown and answer as if cancelled.
//
// Every call may come from the run thread: an implementation with windows runs them on its UI
// thread and waits for the answer.
#include "VELDMARK/tooling/CATC.h"

namespace veld {

class CAtc4Station;
class CAtcQuillon;
class CAtcXT;
class CTVX;
struct CtlCore;

// What the Configure ATC dialog works on: a copy of the station tools and the spindle's station
// (-1 when it holds no station's tool). The dialog changes the copy; the changer applies it.
// The text of the prompt after the reference tool's drawbar moved ("Inserted" or "Removed").
inline constexpr const char* kReferenceToolContinueFormat =
    "Once the Reference Tool has been %s:\n    -> Close the door, and\n    -> Release the machine's E-Stop.";

struct AtcConfiguration {
  int stations = 0;
  int stationTool[kAtcMaxStations] = {};
  int spindleStation = -1;
};

class AtcUi {
 public:
  virtual ~AtcUi() = default;
  // The four-station changers' Operate ATC dialog; true when closed with OK.
  virtual bool RunOperate4Station(CAtc4Station& atc, void* window);
  // "Operate ATC" of the table changer's cover (output 112); true when closed with OK.
  virtual bool RunOperateTableCover(CtlCore* core, void* window);
  // "Automatic Tool Changer Control" of the dual-table changer (the spindle's zero); true when
  // closed with OK.
  virtual bool RunConfigQuillon(CAtcQuillon& atc, void* window);
  // "Automatic Tool Changer Control" of the XT changers; true when closed with OK.
  virtual bool RunConfigXT(CAtcXT& atc, void* window);
  // "Oxygen Sensor Alarm", modal on the UI thread until the machine's power input (119) goes off;
  // it switches the shutdown output on. `tvx` is null with the simulation control. Without the
  // dialog the operator is told in a message box.
  virtual void RunO2Alarm(CtlCore* core, CTVX* tvx, int shutdownOutput);
  // "Configure ATC" over `config`; true (and `config` changed) on OK.
  virtual bool RunConfigure(CATC& atc, AtcConfiguration& config);
  // "Select Tool For Station": true and the chosen tool (0: none) on OK.
  virtual bool RunStationTool(CATC& atc, int station, int& tool);
  // "Waiting...": kind 0 until the air pressure is good, kind 1 until the spindle stopped; true
  // when the condition was met, false when the operator stopped waiting.
  virtual bool RunWait(CATC& atc, CtlCore* core, const char* text, int kind);
  // The reference-tool steps: the insert/remove prompt, which continues once the E-stop is
  // pressed, and the prompt after the drawbar moved, which continues once the E-stop is released
  // and the door closed. True on Continue.
  virtual bool RunReferenceToolAction(CtlCore* core, bool insert);
  virtual bool RunReferenceToolContinue(CtlCore* core, bool insert);
};

// A question of the changers' dialogs with Yes and No; true for Yes.
bool AtcAskYesNo(const char* text);

// The installed dialogs (null: the stand-ins again); not owned.
AtcUi& GetAtcUi();
void SetAtcUi(AtcUi* ui);

}  // namespace veld
