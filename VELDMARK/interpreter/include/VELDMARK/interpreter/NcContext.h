#pragma once
// The interpreter's picture of the machine while it reads ahead of the real machine: program
// position, offsets, coordinate system, tool and feed in force, canned-cycle parameters, the
// coordinate transforms (polar, scaling, rotation), output and spindle state and the run options.
// Filled from the core at every run start and then changed only by the interpreter.

#include <cstdint>

#include "VELDMARK/core/Bits512.h"
#include "VELDMARK/core/NcBlock.h"

namespace veld {

struct NcModalState;
struct NcCodeTable;
struct CtlCore;
struct CtlCustomCode;

inline constexpr int kNcToolTableSize = 21;  // tools 0-20
inline constexpr int kNcOffsetRegisters = 200;  // the core's tool-offset registers 0-199
inline constexpr double kNcInchPerMm = 0.03937007874015748;
inline constexpr double kNcDegToRad = 0.0174532925199433;
// The largest magnitude of a position, centre, offset (inch or degree) or feed (per minute) a
// machine is given; a line that asks for more, or for a value that is not a number, is refused.
inline constexpr double kNcMachineRange = 1.0e7;
// Arc resolution (degrees per segment) of a context the core has not filled.
inline constexpr double kNcDefaultArcResolution = 5.0;

// Context error codes.
inline constexpr int kNcErrBadArc = 6;
inline constexpr int kNcErrCycleNeedsR = 9;
inline constexpr int kNcErrCycleNeedsZ = 10;
inline constexpr int kNcErrInvalidT = 12;
inline constexpr int kNcErrPRequired = 17;
inline constexpr int kNcErrQRequired = 18;
inline constexpr int kNcErrQTooSmall = 19;
inline constexpr int kNcErrRRequired = 20;
inline constexpr int kNcErrZRequired = 21;
inline constexpr int kNcErrInvalidFeed = 1035;
inline constexpr int kNcErrArcResolution = 1036;
inline constexpr int kNcErrScaleTooSmall = 1043;
inline constexpr int kNcErrOutOfRange = 1063;

// Option word bits.
inline constexpr uint32_t kNcOptVerify = 0x1;
inline constexpr uint32_t kNcOptHomed = 0x2;
inline constexpr uint32_t kNcOptBlockDelete = 0x4;
inline constexpr uint32_t kNcOptOptionalStop = 0x8;
inline constexpr uint32_t kNcOptFourthWarned = 0x40;
inline constexpr uint32_t kNcOptSlowFeeds = 0x80;
inline constexpr uint32_t kNcOptNoToolOffset = 0x100;  // G43/G44 apply no offset

// Cycle-parameter flags.
inline constexpr uint32_t kNcCycP = 0x2;
inline constexpr uint32_t kNcCycQ = 0x4;
inline constexpr uint32_t kNcCycR = 0x8;
inline constexpr uint32_t kNcCycInitialZ = 0x10;
inline constexpr uint32_t kNcCycDepthZ = 0x20;

// Transform flags.
inline constexpr uint32_t kNcXformPolar = 0x1;
inline constexpr uint32_t kNcXformScale = 0x2;
inline constexpr uint32_t kNcXformRotate = 0x4;

struct NcPolarState {
  int32_t plane;
  int32_t radiusAxis, angleAxis;
  uint8_t radiusBit, angleBit, mask;
  double prevAngle;  // radians
  double prevRadius;
  double origin[2];
  double last[2];
};

struct NcScaleState {
  double factor[4];
  double offset[4];
  double defaultFactor[4];
  uint8_t scaledMask, offsetMask, mirrorMask;
  uint8_t planeBits;  // bits 0-2 non-uniform plane, bits 4-6 mirrored plane
};

struct NcRotationState {
  int32_t plane;
  int32_t axis1, axis2;
  uint8_t bit1, bit2, mask;
  double angle;  // radians
  double centre[4];
  double cosA, sinA;
  double trans1, trans2;
  double pointMemory[4];
  double vectorMemory[4];
  double defaultAngle;  // degrees
};

// Sub-program state; the call stack and number table are owned by the sub-program layer.
struct NcSubState {
  void* callStack;
  void* numberTable;
  int32_t depth;
  int32_t runStartLine;
  int32_t currentLine;
  int32_t nextLine;
  int32_t repetition;
  int32_t jump;
};

struct NcContext {
  NcModalState* modal;
  NcCodeTable* codes;  // owned
  char lineText[128];
  int32_t cycleAux;
  double cycleP, cycleQ, cycleR, cycleInitialZ, cycleDepthZ;
  uint32_t cycleFlags;
  int32_t cycleKind;  // active canned cycle (0 none)
  int32_t arcMode;    // non-zero: arcs go to the controller as arcs
  double arcResolution;
  double lastCentre[4];
  void* comp;  // cutter-compensation state, owned by that layer
  int32_t feedMode;
  int32_t units;  // non-zero: metric
  NcSubState sub;
  int32_t coordSys;
  double (*coordTable)[4];
  int32_t coordCount;
  double shift[4];
  double workOffset[4];
  uint8_t toolAxisMask;
  double toolLength[4];
  int32_t toolLengthMode;
  double feed;
  double programPos[4];
  double scale[4];
  Bits512 outputs;
  // The outputs the machine has not got that the run's program switched, each told once a run.
  Bits512 missingOutputsTold;
  // The inputs the machine has not got that the run's skip moves watched, each told once a run.
  Bits512 missingInputsTold;
  int32_t spindleState;
  double spindleSpeed;
  int32_t spindleServo;
  int32_t spindleHomed;
  double spindleAngle;
  int32_t toolCount;
  double partRadius;
  int32_t dNumber, hNumber, tool;
  int32_t axisCount;
  uint8_t allAxes;
  double* offsetRegs;  // the core's registers (not owned)
  int32_t offsetRegCount;
  double (*toolLengths)[4];  // kNcToolTableSize entries, owned
  double* toolDiameters;     // kNcToolTableSize entries, owned
  const CtlCustomCode* customCodes;  // the core's list (not owned)
  int32_t customCodeCount;
  uint32_t options;
  double startPos[4];
  NcAxisPos stored;
  double returnDistance;
  int32_t poolLow;
  int32_t startMove;
  double startMoveTarget[4];
  double minFeed[4];
  // Coordinate transforms.
  uint32_t xform;
  NcPolarState polar;
  NcScaleState scaling;
  NcRotationState rotation;
  // Machine values the interpreter reads while it runs ahead (set at run start).
  CtlCore* core;
  double positionTol;   // the core's minimum move distance
  double arcRadiusTol;  // largest accepted difference of start and end radius
  uint32_t capabilities;
  uint32_t status;
  double toolChangeLift;
  double toolChangeFeed;
  // The tool-insert generator in force (block type 57), none when none.
  NcGeneratorFn toolInsert;
  void* pendingToolChange;  // record between steps 0 and 2 of a tool-change line
  // Rigid tapping of the controller layer, none when the machine cannot tap.
  int (*rigidTap)(NcInterpreter* interp, NcBlock* cycle);
  // A T word an automatic tool changer keeps for the next M6 (toolPending non-zero).
  int32_t pendingTool;
  int32_t toolPending;
};

// ---- Construction ----------------------------------------------------------------------------
NcContext* nc_ctx_new(NcModalState* modal, NcCodeTable* codes);
void nc_ctx_free(NcContext* ctx);
void nc_ctx_clear(NcContext* ctx);
// The run-start copy from the core (in the order the reset needs it). Answers 0.
int nc_ctx_load_from_core(NcContext* ctx, CtlCore* core);
// The servo spindle's state as the core knows it: servo mode, referenced and, when referenced, its
// commanded angle (the run start takes it so, and sequences that turn the spindle again).
void nc_ctx_take_spindle_servo(NcContext* ctx, CtlCore* core);

// ---- Accessors ------------------------------------------------------------------------------
void nc_ctx_set_line_text(NcContext* ctx, const char* text);
const char* nc_ctx_get_line_text(const NcContext* ctx);
const double* nc_ctx_program_pos(const NcContext* ctx);
void nc_ctx_set_program_pos(NcContext* ctx, const double pos[4]);
void nc_ctx_update_program_pos(NcContext* ctx, const NcAxisPos* p);
const double* nc_ctx_start_pos(const NcContext* ctx);
void nc_ctx_set_start_pos(NcContext* ctx, const double pos[4]);
void nc_ctx_set_axis_count(NcContext* ctx, int count);
int nc_ctx_axis_count(const NcContext* ctx);
uint8_t nc_ctx_all_axes_mask(const NcContext* ctx);
int nc_ctx_set_feed(NcContext* ctx, double feed);  // 0 or 1035 (feed kept)
double nc_ctx_get_feed(const NcContext* ctx);
int nc_ctx_set_arc_resolution(NcContext* ctx, double r);  // 0 or 1036 (kept)
double nc_ctx_arc_resolution(const NcContext* ctx);
NcModalState* nc_ctx_get_modal(const NcContext* ctx);
void nc_ctx_set_d_number(NcContext* ctx, int d);
int nc_ctx_d_number(const NcContext* ctx);
void nc_ctx_set_h_number(NcContext* ctx, int h);
int nc_ctx_h_number(const NcContext* ctx);
void nc_ctx_set_last_centre(NcContext* ctx, const double c[4]);
const double* nc_ctx_last_centre(const NcContext* ctx);
void nc_ctx_set_scale(NcContext* ctx, const double s[4]);
void nc_ctx_set_arc_mode(NcContext* ctx, int mode);
int nc_ctx_arc_mode(const NcContext* ctx);
NcSubState* nc_ctx_sub_state(NcContext* ctx);
int nc_ctx_current_line(const NcContext* ctx);
const double* nc_ctx_work_offset(const NcContext* ctx);
const double* nc_ctx_get_shift(const NcContext* ctx);
void nc_ctx_set_custom_codes(NcContext* ctx, const CtlCustomCode* codes, int count);
// The handler registered for (group, code), or none.
using NcCustomCodeFn = int (*)(int stage, NcContext* context, NcBlockList* list);
NcCustomCodeFn nc_ctx_find_custom_code(const NcContext* ctx, int group, int code);
void nc_ctx_merge_position(NcContext* ctx, NcAxisPos* p);
void nc_ctx_get_position(const NcContext* ctx, NcAxisPos* out);
void nc_ctx_set_return_distance(NcContext* ctx, double d);
double nc_ctx_return_distance(const NcContext* ctx);
void nc_ctx_set_output_bit(NcContext* ctx, int bit, bool on);
void nc_ctx_set_spindle_servo(NcContext* ctx, int on);
int nc_ctx_get_spindle_servo(const NcContext* ctx);
void nc_ctx_set_spindle_homed(NcContext* ctx, int on);
int nc_ctx_get_spindle_homed(const NcContext* ctx);
void nc_ctx_set_spindle_angle(NcContext* ctx, double degrees);
double nc_ctx_get_spindle_angle(const NcContext* ctx);
void nc_ctx_set_cycle_p(NcContext* ctx, double v);
void nc_ctx_set_cycle_q(NcContext* ctx, double v);
void nc_ctx_set_cycle_r(NcContext* ctx, double v);
void nc_ctx_set_cycle_initial_z(NcContext* ctx, double v);
void nc_ctx_set_cycle_depth_z(NcContext* ctx, double v);
double nc_ctx_cycle_r(const NcContext* ctx);
double nc_ctx_cycle_initial_z(const NcContext* ctx);
void nc_ctx_cancel_cycle(NcContext* ctx);

// ---- Offsets and tools ----------------------------------------------------------------------
double nc_ctx_offset_value(const NcContext* ctx, int index);
// A D or H word as an offset register number: its whole part when that is a register (below
// kNcOffsetRegisters; a negative number names a tool's entry of a table by tool number, down to
// the table's last tool); false for a value beyond the registers, the table or the int range
// (*number is left alone).
bool nc_offset_register_number(double value, int* number);
double nc_ctx_tool_length(const NcContext* ctx, int tool);
double nc_ctx_offset_or_tool_length(const NcContext* ctx, int index);
void nc_ctx_select_coord_sys(NcContext* ctx, int n);
void nc_ctx_shift_position(NcContext* ctx, NcAxisPos* target, const double start[4]);
void nc_ctx_set_tool_length(NcContext* ctx, int mode, double value, uint8_t axisMask);
// Tool-length mode 3 (by tool number): 0, or 12 "Invalid 'T' Code" for a tool outside 0-20.
int nc_ctx_set_tool_length_by_tool(NcContext* ctx, int tool);

}  // namespace veld
