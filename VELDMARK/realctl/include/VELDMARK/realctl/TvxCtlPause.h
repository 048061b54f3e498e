#pragma once
// Pause and resume of a run on the real controller, the timed waits on machine inputs (at most
// 20 s each, with a progress box and a cancel button), the automatic door and the air vise.

#include <atomic>

struct Bits512;

namespace veld {

struct CtlCore;
struct NcBlock;

// Pauses the run at the current point and shows the pause line; 1.
int tvx_ctl_pause(CtlCore* core, int singleStep);
// At the end of every block: pauses when the manager has a pause pending.
void tvx_ctl_pause_check(CtlCore* core, const NcBlock* block);
// The poll of a queued move: 1 when the manager hands over a completed move.
int tvx_ctl_move_done(CtlCore* core);
// Resumes after a pause; waits at most 5 s for the controller (then status 11); 1.
int tvx_ctl_resume_pause(CtlCore* core);
// Switches on the outputs of the set (amplifiers first, the door locked, the spindle at speed).
int tvx_ctl_restore_outputs(CtlCore* core, const Bits512* outputs);

bool tvx_ctl_door_lock(CtlCore* core, bool lock);
bool tvx_ctl_wait_spindle_at_speed(CtlCore* core);
bool tvx_ctl_wait_spindle_stopped(CtlCore* core);
// Output 101 (needs the door option) and output 3 (needs the vise option); 0 without the option.
int tvx_ctl_door(CtlCore* core, bool open);
int tvx_ctl_vise(CtlCore* core, bool on);

// Set while the operator's pause is being switched in (status hook), read by the move-done poll.
std::atomic<bool>& tvx_ctl_pause_switch();

}  // namespace veld
