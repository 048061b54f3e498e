#pragma once
// Block execution handlers of the real controller (handler signature of the core: owner, item,
// phase; in phase 6 the interpreter and the block, otherwise the core and the motion node).

namespace veld {

struct CtlCore;
struct NcBlock;
struct MoveProfileRecord;

// Feed and rapid lines and arcs: phase 4 fills the node's move record (identifier, segment class,
// targets, feed limited by the minimum execution time, arc plane, centre and angle in degrees,
// negative clockwise), phase 5 queues it, phase 2 polls for completion, phase 3 checks for a pause.
int tvx_ctl_motion_handler(void* owner, void* item, int phase);
// Outputs on and off (types 14, 15) and the amplifier output 110 (types 18, 19).
int tvx_ctl_output_handler(void* owner, void* item, int phase);
int tvx_ctl_spindle_speed_handler(void* owner, void* item, int phase);
int tvx_ctl_line_marker_handler(void* owner, void* item, int phase);

// Segment class 3 (blend with the previous move) or 4 (stop before it) by the directions of the
// previous and this move and the contour threshold angle.
void tvx_ctl_contour_decision(const NcBlock* block, CtlCore* core, MoveProfileRecord* record);

// Puts the handlers above into the core's execution handler table.
void tvx_ctl_install_handlers(CtlCore* core);

}  // namespace veld
