#pragma once
// Sequences of the real controller that the interpreter expands one block at a time: the probe
// move with its digitise and release variants, the tool-height measurement, the manual tool
// change, the serial tool changer's command blocks, rigid tapping and the reference position
// sequence.

#include <cstdint>

namespace veld {

struct CtlCore;
struct NcBlock;
struct NcBlockList;
struct NcContext;
struct NcInterpreter;
class CTVX;

// ---- Probing and tool height ------------------------------------------------------------------
// Block type 60: a probing move (kind 12) that stops when the probe (input 118) touches, with up
// to four short re-approaches; the digitise variant records the point and is followed by a
// release move (kind 13) off the probe.
int tvx_ctl_probe_handler(void* owner, void* item, int phase);
// Custom code (1, 5): a tool-height measurement over the sensor. 0, 2049 (nothing to do), 1024
// "Out of Memory Error" or 1046 "Reference Point Has Not Been Set!".
int tvx_ctl_tool_height_code(int stage, NcContext* context, NcBlockList* list);
// The measurement's steps (owned-object block) and its probing callback.
int tvx_ctl_tool_height_sequence(NcInterpreter* interp, NcBlock* object);
int tvx_ctl_tool_height_probe(CtlCore* core, NcBlock* block, int phase);
// The servo spindle's step before it is oriented: the interpreter waits while the block runs and
// then takes the spindle's state from the core (servo mode, referenced, angle), so that the
// orientation homes the spindle only when the spindle itself is not referenced.
int tvx_ctl_tool_height_orient(CtlCore* core, NcBlock* block, int phase);

// ---- Tool change, changer commands, rigid tapping ---------------------------------------------
// The real controller's tool-insert generator (the handler slot of block type 57).
int tvx_ctl_tool_insert_sequence(NcInterpreter* interp, NcBlock* object);
// Callback of a serial tool changer's command block (commands 0-9; 2 waits for input 193).
int tvx_ctl_atc_command(CtlCore* core, NcBlock* block, int phase);
// A command block for tvx_ctl_atc_command, or none when the pool is exhausted.
NcBlock* tvx_ctl_new_atc_command(int command, int value);
// One step of rigid tapping (canned cycle kind 13); the cycle's step state -1 ends it. 1.
int tvx_ctl_rigid_tap(NcInterpreter* interp, NcBlock* cycle);
// The station count of the current serial tool changer (0 without one).
int tvx_ctl_get_atc_station_count();
// The servo spindle's orientation offset `index` in degrees: 0-2 the stored value, 3 the sum of
// values 3 and 0, any other 0.
double tvx_ctl_get_spindle_offset_deg(CTVX* tvx, int index);

// ---- Reference position -------------------------------------------------------------------------
// The type-32 expansion: an owned-object block carrying the sequence, or the block itself when
// memory runs out.
NcBlock* tvx_ctl_reference_expand(NcInterpreter* interp, NcBlock* block);
int tvx_ctl_reference_sequence(NcInterpreter* interp, NcBlock* object);
// Callbacks of the sequence: the homing move of the current axis, a dwell of `arg` ms and the
// result (arg 1: setting).
int tvx_ctl_homing_move(CtlCore* core, NcBlock* block, int phase);
int tvx_ctl_dwell(CtlCore* core, NcBlock* block, int phase);
int tvx_ctl_reference_result(CtlCore* core, NcBlock* block, int phase);

// Installs the sequences in a started core: handlers of types 42 (callbacks reach their node),
// 57 and 60, the type-32 expansion, custom code (1, 5), rigid tapping and the spindle angle.
void tvx_ctl_install_sequences(CtlCore* core);

}  // namespace veld
