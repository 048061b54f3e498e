// The plain accessors of the interpreter context and its offset and tool arithmetic.
#include <cmath>
#include <cstring>

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/interpreter/NcContext.h"
#include "VELDMARK/interpreter/NcModalState.h"

namespace veld {

// Holds the getters and setters of the interpreter context, and the arithmetic that keeps the work
// offset current. The work offset is a running sum of the coordinate system, the axis shift and
// the tool length. Changing one of these adds only the difference from the value applied before,
// so the remembered value and the sum must be updated together. Axis masks use bit i for axis i,
// with Z as axis 2. Setters that can refuse a value return an error code and leave the old value
// in place.
void nc_ctx_set_line_text(NcContext* ctx, const char* text) {
  if (text == nullptr) {
    ctx->lineText[0] = '\0';
    return;
  }
  // Longer text is cut so that one byte remains for the terminator.
  const size_t n = strnlen(text, sizeof(ctx->lineText) - 1);
  std::memcpy(ctx->lineText, text, n);
  ctx->lineText[n] = '\0';
}
const char* nc_ctx_get_line_text(const NcContext* ctx) { return ctx->lineText; }

const double* nc_ctx_program_pos(const NcContext* ctx) { return ctx->programPos; }
void nc_ctx_set_program_pos(NcContext* ctx, const double pos[4]) {
  std::memcpy(ctx->programPos, pos, sizeof(ctx->programPos));
}
void nc_ctx_update_program_pos(NcContext* ctx, const NcAxisPos* p) {
  for (int i = 0; i < 4; ++i) {
    // Axes without a mask bit keep their last position, so a block naming only X leaves Y and Z
    // alone.
    if ((p->mask >> i) & 1) {
      ctx->programPos[i] = p->coords[i];
    }
  }
}
const double* nc_ctx_start_pos(const NcContext* ctx) { return ctx->startPos; }
void nc_ctx_set_start_pos(NcContext* ctx, const double pos[4]) {
  std::memcpy(ctx->startPos, pos, sizeof(ctx->startPos));
}

void nc_ctx_set_axis_count(NcContext* ctx, int count) {
  if (count < 0) count = 0;
  if (count > 4) count = 4;
  ctx->axisCount = count;
  // One bit per axis: a count of 3 gives 7. The clamp to 0 to 4 keeps the mask within the
  // four-element position arrays.
  ctx->allAxes = static_cast<uint8_t>((1u << count) - 1);
}
int nc_ctx_axis_count(const NcContext* ctx) { return ctx->axisCount; }
uint8_t nc_ctx_all_axes_mask(const NcContext* ctx) { return ctx->allAxes; }

int nc_ctx_set_feed(NcContext* ctx, double feed) {
  // Written as negated comparisons so that NaN, which fails every ordered comparison, is refused
  // along with zero, negative and too large feeds.
  if (!(feed > 0.0) || !(feed <= kNcMachineRange)) {
    return kNcErrInvalidFeed;
  }
  ctx->feed = feed;
  return 0;
}
double nc_ctx_get_feed(const NcContext* ctx) { return ctx->feed; }

int nc_ctx_set_arc_resolution(NcContext* ctx, double r) {
  // A negative resolution is accepted, since the arc code gives it its own handling; zero would
  // yield a step angle of zero.
  if (r == 0.0 || !std::isfinite(r)) {
    return kNcErrArcResolution;
  }
  ctx->arcResolution = r;
  return 0;
}
double nc_ctx_arc_resolution(const NcContext* ctx) { return ctx->arcResolution; }

NcModalState* nc_ctx_get_modal(const NcContext* ctx) { return ctx->modal; }
void nc_ctx_set_d_number(NcContext* ctx, int d) { ctx->dNumber = d; }
int nc_ctx_d_number(const NcContext* ctx) { return ctx->dNumber; }
void nc_ctx_set_h_number(NcContext* ctx, int h) { ctx->hNumber = h; }
int nc_ctx_h_number(const NcContext* ctx) { return ctx->hNumber; }
void nc_ctx_set_last_centre(NcContext* ctx, const double c[4]) {
  std::memcpy(ctx->lastCentre, c, sizeof(ctx->lastCentre));
}
const double* nc_ctx_last_centre(const NcContext* ctx) { return ctx->lastCentre; }
void nc_ctx_set_scale(NcContext* ctx, const double s[4]) {
  std::memcpy(ctx->scale, s, sizeof(ctx->scale));
}
void nc_ctx_set_arc_mode(NcContext* ctx, int mode) { ctx->arcMode = mode; }
int nc_ctx_arc_mode(const NcContext* ctx) { return ctx->arcMode; }
NcSubState* nc_ctx_sub_state(NcContext* ctx) { return &ctx->sub; }
int nc_ctx_current_line(const NcContext* ctx) { return ctx->sub.currentLine; }
const double* nc_ctx_work_offset(const NcContext* ctx) { return ctx->workOffset; }
const double* nc_ctx_get_shift(const NcContext* ctx) { return ctx->shift; }

void nc_ctx_set_custom_codes(NcContext* ctx, const CtlCustomCode* codes, int count) {
  // Only the pointer is kept, so the array must outlive its use here and must not be reallocated
  // meanwhile. A null array forces the count to 0, which keeps the lookup loop from touching it.
  ctx->customCodes = codes;
  ctx->customCodeCount = codes != nullptr ? count : 0;
}

NcCustomCodeFn nc_ctx_find_custom_code(const NcContext* ctx, int group, int code) {
  for (int i = 0; i < ctx->customCodeCount; ++i) {
    const CtlCustomCode& c = ctx->customCodes[i];
    // The first matching entry wins; null tells the caller that no handler is registered for this
    // group and code.
    if (c.group == group && c.code == code) {
      return c.handler;
    }
  }
  return nullptr;
}

// Collects axes over several calls. The axes named in p overwrite the stored ones, then p receives
// the whole stored position: after X in one call and Y in the next, p comes back with both.
void nc_ctx_merge_position(NcContext* ctx, NcAxisPos* p) {
  for (int i = 0; i < 4; ++i) {
    if ((p->mask >> i) & 1) {
      ctx->stored.coords[i] = p->coords[i];
    }
  }
  ctx->stored.mask = static_cast<uint8_t>(ctx->stored.mask | (p->mask & 0xF));
  *p = ctx->stored;
}
void nc_ctx_get_position(const NcContext* ctx, NcAxisPos* out) { *out = ctx->stored; }

void nc_ctx_set_return_distance(NcContext* ctx, double d) { ctx->returnDistance = std::fabs(d); }
double nc_ctx_return_distance(const NcContext* ctx) { return ctx->returnDistance; }

void nc_ctx_set_output_bit(NcContext* ctx, int bit, bool on) {
  // Bit numbers outside the 512 outputs are ignored.
  if (bit >= 0 && bit < 512) {
    Bits512_Set(&ctx->outputs, bit, on);
  }
}

void nc_ctx_set_spindle_servo(NcContext* ctx, int on) { ctx->spindleServo = on; }
int nc_ctx_get_spindle_servo(const NcContext* ctx) { return ctx->spindleServo; }
void nc_ctx_set_spindle_homed(NcContext* ctx, int on) { ctx->spindleHomed = on; }
int nc_ctx_get_spindle_homed(const NcContext* ctx) { return ctx->spindleHomed; }
void nc_ctx_set_spindle_angle(NcContext* ctx, double degrees) { ctx->spindleAngle = degrees; }
double nc_ctx_get_spindle_angle(const NcContext* ctx) { return ctx->spindleAngle; }

// Each cycle setter also flags its word as given. nc_cycle_required_words tests the flags rather
// than the values, so a programmed zero counts as present.
void nc_ctx_set_cycle_p(NcContext* ctx, double v) { ctx->cycleP = v; ctx->cycleFlags |= kNcCycP; }
void nc_ctx_set_cycle_q(NcContext* ctx, double v) { ctx->cycleQ = v; ctx->cycleFlags |= kNcCycQ; }
void nc_ctx_set_cycle_r(NcContext* ctx, double v) { ctx->cycleR = v; ctx->cycleFlags |= kNcCycR; }
void nc_ctx_set_cycle_initial_z(NcContext* ctx, double v) {
  ctx->cycleInitialZ = v;
  ctx->cycleFlags |= kNcCycInitialZ;
}
void nc_ctx_set_cycle_depth_z(NcContext* ctx, double v) {
  ctx->cycleDepthZ = v;
  ctx->cycleFlags |= kNcCycDepthZ;
}
double nc_ctx_cycle_r(const NcContext* ctx) { return ctx->cycleR; }
double nc_ctx_cycle_initial_z(const NcContext* ctx) { return ctx->cycleInitialZ; }

void nc_ctx_cancel_cycle(NcContext* ctx) {
  if (ctx->modal != nullptr) {
    nc_modal_g(ctx->modal, 9) = 0;
  }
  ctx->cycleKind = 0;
  // The values stay but their flags go, so a later cycle has to supply its words again. Other flag
  // bits are untouched.
  ctx->cycleFlags &= ~(kNcCycP | kNcCycQ | kNcCycR | kNcCycInitialZ | kNcCycDepthZ);
  ctx->cycleAux = 0;
}

// One index covers two tables: 0 and up reads an offset register, a negative index reads a tool
// diameter, so -3 is the diameter of tool 3. An index beyond its table, or a table that is absent,
// yields 0.
double nc_ctx_offset_value(const NcContext* ctx, int index) {
  if (index >= 0) {
    return ctx->offsetRegs != nullptr && index < ctx->offsetRegCount ? ctx->offsetRegs[index] : 0.0;
  }
  const int tool = -index;
  return ctx->toolDiameters != nullptr && tool < kNcToolTableSize ? ctx->toolDiameters[tool] : 0.0;
}

bool nc_offset_register_number(double value, int* number) {
  int whole = 0;
  if (!nc_whole_number(value, &whole) || whole >= kNcOffsetRegisters) return false;
  // Negative numbers name tools, so the lowest one accepted is -(kNcToolTableSize - 1), matching
  // the table bound in nc_ctx_offset_value. The output is written only on success.
  if (whole <= -kNcToolTableSize) return false;
  *number = whole;
  return true;
}

double nc_ctx_tool_length(const NcContext* ctx, int tool) {
  if (ctx->toolLengths == nullptr || tool < 0 || tool >= kNcToolTableSize) {
    return 0.0;
  }
  // Only the Z entry is returned. Lengths are stored negated on the tool axis, so a tool of length
  // 50 reads as -50.
  return ctx->toolLengths[tool][2];
}

double nc_ctx_offset_or_tool_length(const NcContext* ctx, int index) {
  if (index >= 0) {
    return nc_ctx_offset_value(ctx, index);
  }
  return nc_ctx_tool_length(ctx, -index - 1);
}

void nc_ctx_select_coord_sys(NcContext* ctx, int n) {
  // Both the new and the current system must be in the table, because the difference needs both
  // rows; otherwise nothing changes.
  if (ctx->coordTable == nullptr || n < 0 || n >= ctx->coordCount || ctx->coordSys < 0 ||
      ctx->coordSys >= ctx->coordCount) {
    return;
  }
  for (int i = 0; i < 4; ++i) {
    // Going from an X origin of 10 to one of 25 adds 15, leaving any shift and tool length in the
    // sum intact.
    ctx->workOffset[i] += ctx->coordTable[n][i] - ctx->coordTable[ctx->coordSys][i];
  }
  ctx->coordSys = n;
}

void nc_ctx_shift_position(NcContext* ctx, NcAxisPos* target, const double start[4]) {
  for (int i = 0; i < 4; ++i) {
    if ((target->mask >> i) & 1) {
      // Makes the start position read as the given value. Start 50 and target 0 give d = -50, so
      // work offset and shift both grow by 50. Repeated shifts add up, and the target returns the
      // total shift rather than the programmed value.
      const double d = target->coords[i] - start[i];
      ctx->workOffset[i] -= d;
      ctx->shift[i] -= d;
      target->coords[i] = ctx->shift[i];
    }
  }
}

void nc_ctx_set_tool_length(NcContext* ctx, int mode, double value, uint8_t axisMask) {
  // Mode 0 cancels the length, mode 1 negates the value and other modes take it as given.
  const double c = mode == 0 ? 0.0 : (mode == 1 ? -value : value);
  for (int i = 0; i < 4; ++i) {
    if ((axisMask >> i) & 1) {
      // Subtracts only the change. Going from 20 to 30 lowers the work offset by 10, and setting
      // the same length twice has no further effect. The old length must be read before the next
      // line replaces it.
      ctx->workOffset[i] -= c - ctx->toolLength[i];
      ctx->toolLength[i] = c;
    }
  }
  ctx->toolLengthMode = mode;
}

int nc_ctx_set_tool_length_by_tool(NcContext* ctx, int tool) {
  if (tool < 0 || tool >= kNcToolTableSize || ctx->toolLengths == nullptr) {
    return kNcErrInvalidT;
  }
  for (int i = 0; i < 4; ++i) {
    // Only tool axes change; the table already holds their signed lengths, so no mode sign is
    // applied here.
    if ((ctx->toolAxisMask >> i) & 1) {
      ctx->workOffset[i] -= ctx->toolLengths[tool][i] - ctx->toolLength[i];
      ctx->toolLength[i] = ctx->toolLengths[tool][i];
    }
  }
  ctx->toolLengthMode = 3;
  return 0;
}

}  // namespace veld
