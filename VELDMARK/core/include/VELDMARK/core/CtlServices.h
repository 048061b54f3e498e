#pragma once
// What the machine-control core needs of the modules around it. The core is built before most of
// them, so each need is a small interface here that the owning module fills when it is linked
// into the program; until then the defaults answer "not present". Tests install doubles.
//
// All of these are installed at start-up, before ctl_init and before any worker thread exists,
// and are only read afterwards.

#include <cstdint>
#include <string>

#include "VELDMARK/core/CtlMotionNode.h"

namespace veld {

struct CtlCore;
struct NcErrorRecord;
struct NcContext;
struct NcBlockList;
class CATC;

// A handler of the interpreter's custom codes (as in CtlCore.h).
using CtlCustomCodeHandler = int (*)(int stage, NcContext* context, NcBlockList* list);

// The application shell and operator interface.
class CtlShell {
 public:
  virtual ~CtlShell() = default;
  // Extension libraries, loaded at core initialisation and unloaded at core shutdown.
  virtual void LoadExtensionDlls() {}
  virtual void UnloadExtensionDlls() {}
  virtual bool IsExtensionDllLoaded(const char* name) {
    (void)name;
    return false;
  }
  // Re-arms the "home the machine before jogging" notice.
  virtual void ResetHomingWarning() {}
  // Asks the application to tell the operator to home the machine before jogging (message 1273);
  // the application tells it once until the notice is re-armed.
  virtual void RequestHomingWarning() {}
  // The modal dialog showing the controller-details text.
  virtual void ShowControlDetails(const char* text) { (void)text; }
  // True while the application starts up (its start-up state flag). Hooks that a component chains
  // into others while it is configured are chained only then, so that a later re-configuration
  // does not chain them twice. Without an application every configuration is a start-up.
  virtual bool IsStartingUp() { return true; }
  // The built-in spindle dialog; its result.
  virtual int RunSpindleDialog(CtlCore* core) {
    (void)core;
    return 0;
  }
  // The dialog that asks the operator to reset a spindle fault, shown modally on the UI thread
  // over the main window's last active popup; its result (1: reset). Without a shell the fault
  // cannot be reset.
  virtual int ResetSpindleFault(CtlCore* core) {
    (void)core;
    return 0;
  }
  // Shows a text in the operator message area (null clears it).
  virtual void ShowStatusMessage(CtlCore* core, const char* text, int kind) {
    (void)core;
    (void)text;
    (void)kind;
  }
  // Shows a warning the operator must be able to read in the message area, where it stays while
  // the run goes on (until another text replaces it or the run ends).
  virtual void ShowKeptStatusMessage(CtlCore* core, const char* text, int kind) { ShowStatusMessage(core, text, kind); }
  // Puts the program into the paused state with the pause prompt and returns once the prompt
  // has been handled (the operator resumes later).
  virtual bool EnterPause(CtlCore* core, const char* text) {
    (void)core;
    (void)text;
    return true;
  }
  // Adds an indicator image for input (output false) or output buttons: a bitmap file name, or
  // a null name and a resource id. Answers 1 when it was already present, 0 when loaded now,
  // -1 when it cannot be loaded; *firstIndex receives the index of its first image.
  virtual int AddIndicatorImage(bool output, const char* fileName, int resourceId,
                                int* firstIndex) {
    (void)output;
    (void)fileName;
    (void)resourceId;
    (void)firstIndex;
    return -1;
  }
  // Whether a bitmap resource of that id exists.
  virtual bool HasBitmapResource(int resourceId) {
    (void)resourceId;
    return false;
  }
  // The information views refresh themselves after a unit change.
  virtual void DetectChanges() {}
};

// One entry of the tool library (type 0: no tool; station 1-based, 0: none).
struct CtlToolInfo {
  int type = 0;
  int station = 0;
  double length = 0;
  double diameter = 0;
  double third = 0;
  std::string description;  // the operator's text (`Desc`)
};

// The command operations of the serial (XT) tool changer that program blocks drive; each send
// answers 0 on success. The changer keeps an error code for the block that waits on it.
class CtlSerialChanger {
 public:
  virtual ~CtlSerialChanger() = default;
  virtual int SendStationCommand25(int station) = 0;
  virtual int SendStationCommand26(int station) = 0;
  virtual int SendSimpleCommand14() = 0;
  virtual int SendSimpleCommand18() = 0;
  virtual int SendSimpleCommand19() = 0;
  virtual int SendSimpleCommand22() = 0;
  virtual int SendSimpleCommand27() = 0;
  virtual int SendSimpleCommand28() = 0;
  virtual int SendSimpleCommand29() = 0;
  virtual int SendSimpleCommand40() = 0;
  // Returns and clears the pending error (non-zero: an error occurred).
  virtual int TakePendingError() = 0;
  // Stores the pending error; answers the previous one.
  virtual int SetPendingError(int value) = 0;
};

// The class name the real controller's changer factory asks for when `ATCType` names none of its
// classes: the four-station changer on the controller's outputs.
inline constexpr const char* kAtcTypeControllerDefault = "4StationTVX";

// The tool changer family, tools and the tooling add-ons.
class CtlTooling {
 public:
  virtual ~CtlTooling() = default;
  // A plain changer: a machine without a changer.
  virtual CATC* CreatePlainChanger() { return nullptr; }
  // Binds the changer to the core and initialises it; false when the initialisation fails.
  virtual bool Attach(CATC* atc, CtlCore* core) {
    (void)atc;
    (void)core;
    return true;
  }
  virtual bool IsOperational(const CATC* atc) {
    (void)atc;
    return false;
  }
  virtual std::string GetConfigFileName(const CATC* atc) {
    (void)atc;
    return {};
  }
  virtual void DeleteChanger(CATC* atc) { (void)atc; }
  // A changer of the class that the `ATCType` name selects, or null for an unknown name.
  virtual CATC* CreateChanger(const char* atcType) {
    (void)atcType;
    return nullptr;
  }
  // The tool-change code handler (custom code 1, 9) to register for a changer a factory made, or
  // with null for a machine without one (the interpreter's own handling); null: register none.
  virtual CtlCustomCodeHandler ToolChangeHandler(CATC* atc) {
    (void)atc;
    return nullptr;
  }
  // The homing waiver the core sets around reference-point and homing runs.
  virtual void SetHomingWaiver(CATC* atc, bool on) {
    (void)atc;
    (void)on;
  }
  // Whether the homing waiver is set (a run then needs no homed machine).
  virtual bool WaivesHoming(const CATC* atc) {
    (void)atc;
    return false;
  }
  // Whether the changer lets the door open or the vise release (it waits for air pressure), and
  // whether it lets the door open at all (it waits for the spindle to stop).
  virtual bool CheckNotOpen(CATC* atc, CtlCore* core) {
    (void)atc;
    (void)core;
    return true;
  }
  virtual bool CheckNotClosed(CATC* atc, CtlCore* core) {
    (void)atc;
    (void)core;
    return true;
  }
  // Whether the changer is enabled and not in manual mode (nothing is shown).
  virtual bool IsReadyForRun(const CATC* atc) {
    (void)atc;
    return false;
  }
  // Whether an operational changer is ready for a run; it tells the operator why not.
  virtual bool CheckReadyForRun(CATC* atc) {
    (void)atc;
    return true;
  }
  // Stations of the changer: count, the tool each holds, the changer's state (1 and 3 keep the
  // current tool), re-reading its stored state, and choosing the current station.
  virtual int StationCount(const CATC* atc) {
    (void)atc;
    return 0;
  }
  virtual int GetStationTool(const CATC* atc, int station) {
    (void)atc;
    (void)station;
    return 0;
  }
  virtual void SetStationTool(CATC* atc, int station, int tool) {
    (void)atc;
    (void)station;
    (void)tool;
  }
  virtual void ClearStations(CATC* atc) { (void)atc; }
  virtual int GetState(const CATC* atc) {
    (void)atc;
    return 0;
  }
  virtual void ReloadState(CATC* atc) { (void)atc; }
  // The changer as a serial (XT) changer when it is one and present; null otherwise.
  virtual CtlSerialChanger* SerialChanger(CATC* atc) {
    (void)atc;
    return nullptr;
  }
  // The tool-height sensor: its position (false when it is not defined) and the record of a
  // tool (false when the tool has none: sensor offsets x, y and the orientation in revolutions).
  virtual bool GetSensorInfo(double position[3]) {
    (void)position;
    return false;
  }
  virtual bool GetToolSensorRecord(int tool, double offsets[2], double* orientation, bool* orient) {
    (void)tool;
    (void)offsets;
    (void)orientation;
    (void)orient;
    return false;
  }
  // Whether the sensor data exists at all (defined flag of the tool-height probe).
  virtual bool IsSensorDefined() { return false; }
  // Stores a measured height of a tool in the tool library and marks the library changed.
  virtual void SetToolHeight(int tool, double height) {
    (void)tool;
    (void)height;
  }
  virtual void SetCurrentStation(CATC* atc, int station) {
    (void)atc;
    (void)station;
  }
  // The tool library: its size and one entry (false when the number is outside it).
  virtual int ToolLibrarySize() { return 0; }
  virtual bool GetTool(int number, CtlToolInfo* out) {
    (void)number;
    (void)out;
    return false;
  }
  // The optional add-ons (the custom probing-results collector, the EnableTormane monitor, the
  // oxygen-sensor alarm monitor of the dual-table changer); each installs itself only when its
  // profile switch is set.
  virtual void InstallAddOns(CtlCore* core) { (void)core; }
};

// The NC interpreter, as the core step and the core's start-up use it.
class CtlInterpreterLink {
 public:
  virtual ~CtlInterpreterLink() = default;
  // Creates the interpreter for the core (it sets core->interpreter and core->commentChars);
  // false on failure.
  virtual bool Create(CtlCore* core) {
    (void)core;
    return false;
  }
  // Releases its code tables and context.
  virtual void Destroy(CtlCore* core) { (void)core; }
  // One pipeline step: 0, or 8 when the block pool is exhausted.
  virtual int Produce(NcInterpreter* interp) {
    (void)interp;
    return 0;
  }
  // A finished block is ready for the core.
  virtual bool Ready(NcInterpreter* interp) {
    (void)interp;
    return false;
  }
  // Puts the next ready block into node->block: 0, or an error (8) when it cannot.
  virtual int NextBlock(NcInterpreter* interp, CtlMotionNode* node) {
    (void)interp;
    (void)node;
    return 8;
  }
  // Blocks are still on the interpreter's lists.
  virtual bool HasBlocks(NcInterpreter* interp) {
    (void)interp;
    return false;
  }
  // The interpreter still reads up to a run's start line: its positions are where the lines
  // before that line leave the program, where its start move is still to bring the machine.
  virtual bool RunningUpToStartLine(NcInterpreter* interp) {
    (void)interp;
    return false;
  }
  // One of the end flags is raised (the input ended, or the core has seen the end).
  virtual bool Ended(NcInterpreter* interp) {
    (void)interp;
    return true;
  }
  // Copies optional skip (0x8) and optional stop (0x10) of a status word into the modal flags.
  virtual void SetOptionalFlags(NcInterpreter* interp, uint32_t statusBits) {
    (void)interp;
    (void)statusBits;
  }
  // The interpreter's default execution handler of a block type, or null.
  virtual CtlTypeHandler DefaultHandler(int type) {
    (void)type;
    return nullptr;
  }
  // The interpreter's default expansion handler of a block type, or null.
  virtual NcExpandHandler DefaultExpander(int type) {
    (void)type;
    return nullptr;
  }
  // "Custom.cod": whether a custom code file is loaded, and loading one (0, 1025 not found, or
  // another error).
  virtual bool HasCustomCodes(NcInterpreter* interp) {
    (void)interp;
    return true;
  }
  virtual int LoadCustomCodes(NcInterpreter* interp, const char* fileName) {
    (void)interp;
    (void)fileName;
    return 0;
  }
  // An error record for an error block: (code, line, text); and releasing a record list.
  virtual NcErrorRecord* MakeErrorRecord(int code, int line, const char* text) {
    (void)code;
    (void)line;
    (void)text;
    return nullptr;
  }
  virtual void FreeErrorRecords(NcErrorRecord* record) { (void)record; }
  // The interpreter's program position becomes these machine positions (four doubles).
  virtual void SetProgramPosition(NcInterpreter* interp, const double position[4]) {
    (void)interp;
    (void)position;
  }
  // The position the interpreter starts its next move from (four doubles).
  virtual void SetStartPosition(NcInterpreter* interp, const double position[4]) {
    (void)interp;
    (void)position;
  }
  // The block types the interpreter drops while it runs up to the start line of a run.
  virtual void SetStartLineDropTypes(NcInterpreter* interp, const int* types, int count) {
    (void)interp;
    (void)types;
    (void)count;
  }
};

// Steps of the core's start-up and shut-down that other modules carry out. A null entry skips
// the step, except the driver installs: a control type whose install is missing fails.
struct CtlInitSteps {
  // The simulation control: install its driver table (before the configuration load) and finish
  // the install afterwards (handler tables, motion records, clock). Filled in by the simulation
  // control. An install points core->driver at its table filled afresh, so that hooks chained
  // into it by an earlier start (whose objects a new start has deleted) are gone.
  bool (*installSimulation)(CtlCore* core) = nullptr;
  bool (*finishSimulation)(CtlCore* core) = nullptr;
  // The real controller: install (creates the controller manager) and finish. Filled in by the
  // real-controller layer.
  bool (*installReal)(CtlCore* core) = nullptr;
  bool (*finishReal)(CtlCore* core) = nullptr;
  // The spindle-state reader of the spindle tracker (real controller only). Filled in by the
  // spindle tracker.
  void (*installSpindleReader)(CtlCore* core) = nullptr;
  // Machine configuration load, macro variables, machine state (ctl_config_load_save). Filled
  // in by the machine-state module.
  bool (*loadConfiguration)(CtlCore* core) = nullptr;
  void (*loadMacroVariables)(CtlCore* core) = nullptr;
  void (*saveMacroVariables)(CtlCore* core) = nullptr;
  bool (*configLoadSave)(CtlCore* core, bool save) = nullptr;
  // The vision-system client: create (stores core->visionClient) and detach/free. Filled in by
  // the vision client.
  void (*createVisionClient)(CtlCore* core) = nullptr;
  void (*freeVisionClient)(CtlCore* core) = nullptr;
  // The spare text source that ctl_run_text_lines borrows. Filled in by the run module.
  void (*createSpareTextSource)(CtlCore* core) = nullptr;
  void (*freeSpareTextSource)(CtlCore* core) = nullptr;
  // Runs program lines on the core itself (ctl_run_text_lines), for the reference run of a table
  // without one of its own. Filled in by the run module.
  int (*runTextLines)(CtlCore* core, const char* lines) = nullptr;
  // The progress callbacks of a run, called by the step after a node completed. Filled in by
  // the run module.
  void (*progressCallbacks)(CtlCore* core) = nullptr;
  // Reaches a controller lost since the last run again before a run's checks (its link made again
  // when it lost its state, as the start makes it): false refuses the run, its reason shown. Filled
  // in by the real-controller layer.
  bool (*reachLostController)(CtlCore* core) = nullptr;
};

struct CtlServices {
  CtlShell* shell;
  CtlTooling* tooling;
  CtlInterpreterLink* interpreter;
  CtlInitSteps steps;
};

// The services of the process; the defaults answer "not present".
CtlServices& ctl_services();
// Installs a shell, tooling or interpreter (null: the default again); not owned.
void ctl_set_shell(CtlShell* shell);
void ctl_set_tooling(CtlTooling* tooling);
void ctl_set_interpreter_link(CtlInterpreterLink* link);
// Restores every default (tests).
void ctl_reset_services();

}  // namespace veld
