#pragma once
// Block execution handlers of the real controller (handler signature of the core: owner, item,
// phase; in phase 6 the interpreter and the block, otherwise the core and the motion node).

namespace veld {

struct CtlCore;
struct NcBlock;
struct MoveProfileRecord;
struct NcInterpreter;

// Feed and rapid lines and arcs: phase 4 fills the node's move record (identifier, segment class,
// targets, feed limited by the minimum execution time, arc plane, centre and angle in degrees,
// negative clockwise), phase 5 queues it, phase 2 polls for completion, phase 3 checks for a pause.
int tvx_ctl_motion_handler(void* owner, void* item, int phase);
// Outputs on and off (types 14, 15) and the amplifier output 110 (types 18, 19).
int tvx_ctl_output_handler(void* owner, void* item, int phase);
int tvx_ctl_spindle_speed_handler(void* owner, void* item, int phase);
int tvx_ctl_line_marker_handler(void* owner, void* item, int phase);
// Spindle on (value 1 clockwise, 2 counter-clockwise) or off (0); refused with status 48 while
// the door is open.
int tvx_ctl_spindle_handler(void* owner, void* item, int phase);
// Single-node execution on (no look-ahead, nested) or off.
int tvx_ctl_single_node_handler(void* owner, void* item, int phase);
// Position set: the controller's positions of the block's axes become zero.
int tvx_ctl_position_set_handler(void* owner, void* item, int phase);
// Waits for the spindle to stop rotating (value 0) or to be at speed (1).
int tvx_ctl_spindle_wait_handler(void* owner, void* item, int phase);
// The spindle turns to an angle while an axis geared to it follows.
int tvx_ctl_axis_move_handler(void* owner, void* item, int phase);
// The servo spindle: orientation home (67), orientation (68), servo switch (70), servo move (71).
int tvx_ctl_spindle_home_handler(void* owner, void* item, int phase);
int tvx_ctl_spindle_orient_handler(void* owner, void* item, int phase);
int tvx_ctl_spindle_servo_handler(void* owner, void* item, int phase);
int tvx_ctl_spindle_follow_handler(void* owner, void* item, int phase);
// The automatic door (output 101) and the air vise (output 3) during a program: stepped
// sequences that wait for the spindle, the door lock and the air pressure.
int tvx_ctl_door_handler(void* owner, void* item, int phase);
int tvx_ctl_vise_handler(void* owner, void* item, int phase);
// The program's end (M2, M30, the end of the text): the run ends "Normal Program Stop" only when the
// controller has made everything the run queued; otherwise with the controller error that says
// what was left, at the line of the first command left.
int tvx_ctl_program_end_handler(void* owner, void* item, int phase);
// The spindle-start expansion while the spindle is enabled: a spindle-on block becomes the
// stop of a spindle turning the other way, the wait for it to stop, the block and the wait for
// the speed.
NcBlock* tvx_ctl_spindle_expand(NcInterpreter* interp, NcBlock* block);

// Segment class 3 (blend with the previous move) or 4 (stop before it) by the directions of the
// previous and this move and the contour threshold angle.
void tvx_ctl_contour_decision(const NcBlock* block, CtlCore* core, MoveProfileRecord* record);

// Puts the handlers above into the core's execution handler table (the servo-spindle ones only
// when the spindle is a servo spindle).
void tvx_ctl_install_handlers(CtlCore* core);

}  // namespace veld
