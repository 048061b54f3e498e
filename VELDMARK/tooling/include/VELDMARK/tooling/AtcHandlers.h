#pragma once
// What the changer family hands the core and the interpreter: the T word and M6 handlers, the
// functions Attach places into the driver table, and the step callbacks the tool-change
// sequences emit as callback blocks.
#include <cstdint>

#include "VELDMARK/core/NcBlock.h"

namespace veld {

struct CtlCore;
struct NcContext;
class CATC;

// The core's changer (null without one).
CATC* atc_of(const CtlCore* core);

// ---- interpreter handlers (custom codes) -------------------------------------------------------
// (1, 3): forwards to CATC::OnTWord of the core's changer.
int atc_on_t_word(int phase, NcContext* context, NcBlockList* list);
// (1, 9): one M6 of an automatic changer; the interpreter's own M6 handling otherwise.
int atc_m6_handler(int phase, NcContext* context, NcBlockList* list);

// ---- driver-table hooks (each calls the changer's operation, which calls the saved entry) ------
int atc_hook_run_start(CtlCore* core);     // 31; skipped while verifying or estimating
int atc_hook_run_end(CtlCore* core);       // 32; same
int atc_hook_close(CtlCore* core);         // 0
int atc_hook_stop_text(CtlCore* core, char* text256);  // 36
int atc_hook_reset(CtlCore* core, int value);          // 41
int atc_hook_jog_begin(CtlCore* core);     // 43
void atc_hook_state_saved(CtlCore* core);  // 40
int atc_hook_homed(CtlCore* core);         // 53; not homed while core status bit 0x80 is set
int atc_hook_load_save(CtlCore* core, int save);       // 61
int atc_hook_program_start(CtlCore* core, int* result);  // 54

// ---- step callbacks of the sequences (phases: 1 start, 2 poll, 3 end, 4 look-ahead,
// 6 expand, 7 free) ------------------------------------------------------------------------------
int wait_spindle_stopped(CtlCore* core, NcBlock* block, int phase);
int set_spindle_station_step(CtlCore* core, NcBlock* block, int phase);  // arg: station
int delay_step(CtlCore* core, NcBlock* block, int phase);                // arg: milliseconds
int reference_tool_step(CtlCore* core, NcBlock* block, int phase);       // arg: 1 insert
// arg: kind << 16 | value. Kind 0: tool-in-position sensor; 4: collet check (value 0 asks for
// a tool in the spindle); 6: tool (low byte) into station (second byte).
int sensor_check_step(CtlCore* core, NcBlock* block, int phase);
inline constexpr int kSensorToolInPosition = 0;
inline constexpr int kSensorCollet = 4;
inline constexpr int kSensorStoreStation = 6;
inline constexpr int SensorCheckArg(int kind, int value) { return (kind << 16) | (value & 0xFFFF); }
// The tool-change bracket (arg 0 opens, 1 closes): while an opened bracket waits to run, the
// interpreter expands no further tool-change block; from its run until the closing one the
// core is inside a tool change.
int nc_toolchange_bracket(CtlCore* core, NcBlock* block, int phase);

// The air-pressure wait of the sequences: the step starts at once when the pressure is good;
// otherwise it shows 8790 and waits. With pauseAfter, a wait of at least delayMs puts the step
// back at the head of the queue and pauses the program (8791), so the operator resumes into a
// fresh check.
struct AtcAirWait {
  std::uint64_t start = 0;
  bool waited = false;
};
int atc_air_wait_step(CtlCore* core, NcBlock* block, int phase, AtcAirWait& wait, bool pauseAfter,
                      unsigned delayMs);

// Changers with a tool-in-position sensor (the four-station family) offer it to the sensor check.
class AtcToolInPosition {
 public:
  virtual ~AtcToolInPosition() = default;
  virtual bool IsToolInPosition() = 0;
};

// ---- operations on the core --------------------------------------------------------------------
// Runs "M6T<tool>" as a program line on the core; the result of the run.
int LoadSpindleTool(CtlCore* core, int tool);
// Message 1235 to the main window: the shell redraws the station display.
void PostToolStateRedraw();
// A text of the changer's steps (a wait names what it waits for) in the message area, through the
// control's shell as every other step's text goes, so that what watches the run's waits sees it;
// null clears it.
void ShowChangerText(CtlCore* core, const char* text, int kind);
// Bit n (0-511) of the core's logical output states, and of its input states.
bool IsOutputStateBitSet(const CtlCore* core, int n);
bool IsInputStateBitSet(const CtlCore* core, int n);
// The reference-tool dialogs: insert (true) or remove the reference tool with the drawbar; false
// (status 2 "Operator Requested Stop") when the operator cancels or the drawbar fails.
bool RunReferenceToolDialogs(CtlCore* core, bool insert);
// The station's tool changed, and the shell redraws the stations (message 1235); 0 when the
// station is not one of the changer's.
int SetStationToolNotify(CtlCore* core, int station, int tool);
// "Select Tool For Station" preset with the station and tool; on OK the chosen tool becomes the
// station's (1), otherwise nothing changes (0).
int AssignStationTool(CtlCore* core, int station, int tool);

}  // namespace veld
