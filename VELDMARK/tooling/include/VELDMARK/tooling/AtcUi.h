#pragma once
// The changers' operator dialogs as the changers reach them: the program's windows install their
// own; without them a dialog is not shown and answers as if cancelled.

namespace veld {

class CAtc4Station;
class CAtcQuillon;
class CTVX;
struct CtlCore;

class AtcUi {
 public:
  virtual ~AtcUi() = default;
  // The four-station changers' Operate ATC dialog; true when closed with OK. The dialog comes
  // with the changers' operator windows: until then this stand-in answers false.
  virtual bool RunOperate4Station(CAtc4Station& atc, void* window);
  // "Operate ATC" of the table changer's cover (output 112); true when closed with OK.
  virtual bool RunOperateTableCover(CtlCore* core, void* window);
  // "Automatic Tool Changer Control" of the dual-table changer (the spindle's zero); true when
  // closed with OK.
  virtual bool RunConfigQuillon(CAtcQuillon& atc, void* window);
  // "Oxygen Sensor Alarm", modal on the UI thread until the machine's power input (119) goes off;
  // it switches the shutdown output on. `tvx` is null with the simulation control. Without the
  // dialog the operator is told in a message box.
  virtual void RunO2Alarm(CtlCore* core, CTVX* tvx, int shutdownOutput);
};

// The installed dialogs (null: the stand-ins again); not owned.
AtcUi& GetAtcUi();
void SetAtcUi(AtcUi* ui);

}  // namespace veld
