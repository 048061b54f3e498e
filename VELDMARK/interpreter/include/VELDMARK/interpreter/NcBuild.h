#pragma once
// The block builder: turns what a parsed line changed into blocks, in a fixed order.

#include "VELDMARK/core/NcBlock.h"
#include "VELDMARK/interpreter/NcErrors.h"

namespace veld {

struct NcContext;
struct NcCompState;

inline constexpr int kNcCustomDone = 2049;      // handler: not again for this line
inline constexpr int kNcCustomLineDone = 2050;  // handler: the line is complete

// Builder error codes.
inline constexpr int kNcErrCompG45Mix = 11;
inline constexpr int kNcErrSkipInComp = 1031;
inline constexpr int kNcErrDigitiseNeedsZ = 1047;
inline constexpr int kNcErrBlockAlloc = 1024;
inline constexpr int kNcErrINotValid = 1032;
inline constexpr int kNcErrJNotValid = 1033;
inline constexpr int kNcErrKNotValid = 1034;
inline constexpr int kNcErrNoSubprogram = 1037;
inline constexpr int kNcErrM22Format = 1038;
inline constexpr int kNcErrToolOffsetNeedsH = 1040;
inline constexpr int kNcErrCornerNeedsVector = 1041;
inline constexpr int kNcErrCompNeedsD = 1042;
inline constexpr int kNcErrRefNotSet = 1046;
inline constexpr int kNcErrCompPlaneChange = 1049;
inline constexpr int kNcErrG39NotInComp = 1050;
inline constexpr int kNcErrBadMessage = 1052;
inline constexpr int kNcErrG10NeedsL = 1053;
inline constexpr int kNcErrBadSound = 1056;
inline constexpr int kNcErrToolHeights = 1057;
inline constexpr int kNcErrFeedTooSlow = 1062;

// The context's cutter-compensation state, made on first use; nc_ctx_comp_free releases it with
// every block it holds.
NcCompState* nc_ctx_comp(NcContext* ctx);
void nc_ctx_comp_free(NcContext* ctx);

// Builds the blocks of the parsed line onto out: 0 or the line's error. A line whose blocks
// would carry a position, centre, offset or feed that is not a number or lies beyond the machine's
// range (kNcMachineRange) leaves none of its blocks on out and answers 1063, 6 (an arc centre) or
// 1035 (a feed).
int nc_build_line(NcContext* ctx, NcBlockList* out);
// 0 when every position, centre, offset and feed of the block is a number within the machine's
// range; else 1063 "Position, Offset or Feed out of Range", 6 "Bad Arc!  Unable to continue." for
// an arc centre, 1035 "Invalid Feed Specified" for a feed.
int nc_block_check_range(const NcBlock* b);
int nc_build_nonmodal(NcContext* ctx, NcBlockList* out);
int nc_build_program_flow(NcContext* ctx, NcBlock** out);
int nc_build_tool_length(NcContext* ctx, NcBlockList* out);
int nc_build_play_sound(NcContext* ctx, NcBlockList* out);
int nc_call_custom_codes(NcContext* ctx, int stage, NcBlockList* out, bool* more);
int nc_check_min_feed(int axis_mask, NcContext* ctx, bool* too_slow);

// G45-G48 (non-modal values 13-16): the radius of offset number d, doubled for 15 and 16 and
// negated for 14 and 16.
double nc_offset_adjust_amount(int d, NcContext* ctx, int value);
// Moves every axis of target's mask away from start by amount (target + amount for a positive
// move, target - amount otherwise); axes that do not move are left alone unless always is set.
void nc_offset_adjust_move(bool always, double amount, const double start[4], NcAxisPos* target);

// Cutter-compensation codes of the line.
int nc_build_cutter_comp(NcContext* ctx, NcBlockList* out);
int nc_comp_suspend_for_move(NcContext* ctx, NcBlockList* out, int message_id, int* suspended);
int nc_build_corner_move(NcContext* ctx, NcBlockList* out);

}  // namespace veld
