#pragma once

// The NC block: the unit of work the interpreter hands to the machine-control core.
// Every block comes from one fixed pool of 512 slots that is never grown; the pool has no lock
// and is used only by the thread that owns the run (or while no run is active).

#include <cstdint>

namespace veld {

struct CtlCore;        // the machine-control core
struct NcInterpreter;  // the interpreter object
struct NcErrorRecord;  // an error of a parsed line (code, column, text)
struct NcBlock;

inline constexpr int kNcBlockPoolSize = 512;
inline constexpr int kNcBlockTypeCount = 77;  // per-type tables are indexed 0-76; type 0 is unused
inline constexpr int kNcBlockTextSize = 128;  // texts of at most 127 bytes plus the terminator
inline constexpr int kNcBlockPromptSize = 80;
inline constexpr int kNcChainNameSize = 260;

// Block types.
enum NcBlockType : int32_t {
  kNcEndOfProgram = 1,
  kNcPositionSet = 2,
  kNcFeedMove = 3,
  kNcRapidMove = 4,
  kNcArcCw = 5,
  kNcArcCcw = 6,
  kNcDwell = 7,
  kNcSpindleSpeed = 8,
  kNcGotoN = 9,
  kNcSubCall = 10,
  kNcSubReturn = 11,
  kNcRepeat = 12,
  kNcPause = 13,
  kNcOutputOn = 14,
  kNcOutputOff = 15,
  kNcSpindle = 16,
  kNcStartMarker = 17,
  kNcAuxOn = 18,
  kNcAuxOff = 19,
  kNcChain = 20,
  kNcSkipMove = 21,
  kNcRefMove = 22,
  kNcCoordSys = 23,
  kNcWaitInputOn = 25,
  kNcWaitInputOff = 26,
  kNcUnits = 27,
  kNcToolLength1 = 28,
  kNcToolLength2 = 29,
  kNcToolLengthCancel = 30,
  kNcNamedFileWrite = 31,
  kNcRefReturn = 32,
  kNcCompStartLeft = 35,
  kNcCompStartRight = 36,
  kNcCorner = 37,
  kNcCompCancel = 38,
  kNcTextCommand = 41,
  kNcCallback = 42,
  kNcObject = 43,
  kNcMessage = 44,
  kNcError = 45,
  kNcLineMarker = 46,
  kNcOffsetNumber = 47,
  kNcErrorList = 49,
  kNcCycle = 50,
  kNcCompState = 51,
  kNcCompEnd = 52,
  kNcStatusFlag = 53,
  kNcSync = 54,
  kNcLimitOverride = 55,
  kNcSingleNode = 56,
  kNcToolInsert = 57,  // no block has this type; its handler slot holds the tool-insert generator
  kNcArcMode = 59,
  kNcDigitiseMove = 60,
  kNcToolNumber = 61,
  kNcInputJump = 62,
  kNcSetData = 63,
  kNcPause2 = 64,
  kNcFeedOverride = 65,
  kNcSound = 66,
  kNcSpindleServoStart = 67,
  kNcSpindleOrient = 68,
  kNcSpindleServoMode = 69,
  kNcSpindleServoSwitch = 70,
  kNcSpindleFollow = 71,
  kNcSpindleWait = 72,
  kNcSpindleAxisMove = 73,
  kNcInputValue = 74,
  kNcSourceOpen = 75,
  kNcSourceClose = 76,
};

// Coordinate modes (low 4 bits of NcAxisPos::mode).
inline constexpr uint32_t kNcPosAbsolute = 0;
inline constexpr uint32_t kNcPosRelative = 1;  // relative to the start point
inline constexpr uint32_t kNcPosMachine = 2;

// Coordinate record of motion blocks. The upper 28 bits of mode and the upper 4 bits of mask
// belong to their users; no block operation changes them.
struct NcAxisPos {
  double coords[4];  // in the order of the core's axis letters
  uint32_t mode;     // bits 0-3: kNcPosAbsolute, kNcPosRelative or kNcPosMachine
  uint8_t mask;      // bits 0-3: axes the record sets
};

// Function of a callback block (type 42): (core, block, phase). Called with a null core and
// phase 7 when the block is freed without having run.
using NcCallbackFn = int (*)(CtlCore* core, NcBlock* block, int phase);
// Generator of an owned-object block (type 43): called with the interpreter to emit blocks, and
// once with a null interpreter when the block is freed, to release its object.
using NcGeneratorFn = int (*)(NcInterpreter* interp, NcBlock* block);

// Payloads, by block type.
struct NcPositionSetData {  // 2
  NcAxisPos target;         // holds the new position shift
  double start[4];
  double workOffset[4];
  int32_t variant;  // bit 0
};
struct NcFeedMoveData {  // 3
  NcAxisPos target;
  double feed;  // units per minute
  double start[4];
  uint16_t flags;  // bit 0: segment of an arc
};
struct NcRapidMoveData {  // 4, 22
  NcAxisPos target;
  double start[4];
};
struct NcArcData {  // 5, 6
  double start[4];
  NcAxisPos target;
  NcAxisPos centre;  // absolute when built; relative to the start (mode 1) after preparation
  int32_t plane;
  int32_t segment;  // 1: execute as line segments
  double resolution;
  double feed;
  double stepAngle;  // radians, signed
  double sweep;      // radians, signed
  // bit 1: the feed was below an axis's minimum feed and the bypass let it through (as a feed
  // move's); a split arc keeps it on both parts
  uint16_t flags;
};
struct NcSubCallData {  // 10
  int32_t lineIndex;
  int32_t subNumber;  // -1: from the first line
  int32_t repeat;
};
struct NcRepeatData {  // 12
  int32_t lineIndex;
  int32_t repeat;  // -1: none
};
struct NcChainData {  // 20
  int32_t lineIndex;  // line that holds the file name
  char name[kNcChainNameSize];
  int32_t readState;
  int32_t comPort;
};
struct NcSkipMoveData {  // 21
  NcAxisPos target;
  double start[4];
  double feed;
  int32_t input;  // 0-based
  int32_t wantedState;
  int32_t jump;
  int32_t jumpSequence;
  NcBlock* nested;  // feed move, owned
  int32_t flags;    // bit 1 is copied into the nested feed move
};
struct NcCoordSysData {  // 23
  int32_t index;
  double workOffset[4];
};
struct NcToolLengthData {  // 28, 29
  int32_t mode;      // 1 or 2; 3: by tool number
  int32_t offset;    // register; in mode 3 the tool number T stored as -(T + 1)
  uint8_t axisMask;
  double workOffset[4];
};
struct NcToolLengthCancelData {  // 30
  double workOffset[4];
};
struct NcNamedFileData {  // 31
  char text[kNcBlockTextSize];
  int32_t variant;
};
struct NcRefReturnData {  // 32
  int32_t kind;  // 0: go to the point, 1: set it
  NcAxisPos intermediate;
  double start[4];
  uint8_t axisMask;
  double distance;
  int32_t qGiven;
  int32_t secondForm;
};
struct NcCompStartData {  // 35, 36
  NcAxisPos target;
  int32_t plane;
  int32_t approach;
  int32_t offsetNumber;
};
struct NcCornerData {  // 37
  NcAxisPos target;
  double resolution;
  double feed;
  int32_t segment;
};
struct NcCompCancelData {  // 38
  int32_t hasMove;  // 1: the cancelling line moves in the compensation plane
  NcAxisPos target;
  int32_t hasPosition;
  double start[4];
};
struct NcTextData {  // 41, 75
  char text[kNcBlockTextSize];
};
struct NcCallbackData {  // 42
  NcCallbackFn fn;
  int32_t arg;
};
struct NcObjectData {  // 43
  int32_t kind;
  int32_t step;  // -1: nothing more to emit
  void* object;
  NcGeneratorFn generator;
};
// A message block that is sent only once the controller has run every move before it (the
// reference sequence's per-axis lines, which must not show before the axis has arrived).
inline constexpr int32_t kNcMessageWaitEmpty = 0x8;
struct NcMessageData {  // 44
  // bit 0 warning (stops in strict mode), bit 1 pause after, bit 2 program message, bit 3
  // (kNcMessageWaitEmpty) wait until the controller is empty
  int32_t flags;
  char text[kNcBlockTextSize];
  int32_t display;  // 1 or 2
  // 0, or the string-table id of a text longer than a block holds: shown whole in place of text,
  // which keeps as much of it as fits.
  int32_t textId;
};
struct NcErrorData {  // 45
  NcBlock* nested;  // owned; may be none
  int32_t code;     // core status code or interpreter error code
  char text[kNcBlockTextSize];
};
struct NcLineMarkerData {  // 46
  char text[kNcBlockTextSize];
  int32_t lineIndex;
  int32_t repetition;
  int32_t jump;
};
struct NcErrorListData {  // 49
  NcErrorRecord* record;  // first error record of the line, owned
  int32_t code;
  char text[kNcBlockTextSize];
};
struct NcCycleData {  // 50
  int32_t kind;
  int32_t returnToInitial;
  NcAxisPos hole;
  double coords[4];
  int32_t repeat;
  int32_t stepState;
  double feed;
  // Working fields of the cycle generator, zero when made.
  double tapPeck;   // rigid tapping: peck depth in spindle turns
  double tapTurns;  // rigid tapping: turns to the bottom
  double tapPitch;
  int32_t counter;  // peck number or saved spindle state
  int32_t passes;
  int32_t servoAtStart;
  int32_t tapPass;       // rigid tapping: pass number (0 after the last pass)
  double tapRetract;     // rigid tapping: retract speed factor
};
struct NcDigitiseData {  // 60
  NcAxisPos target;
  double start[4];
  double feed;
  int32_t flags;    // 1 when Q is 1 (digitise)
  int32_t release;  // the move off the probe that follows a digitised point
};
struct NcInputJumpData {  // 62
  int32_t sequence;
  int32_t input;  // 0-based
  int32_t whenOn;
};
struct NcSetDataData {  // 63
  int32_t l;
  int32_t hGiven;
  int32_t pGiven;
  int32_t rGiven;
  int32_t h;
  int32_t p;
  double r;
};
struct NcSoundData {  // 66
  uint8_t mode;
  char name[kNcBlockTextSize];
  int32_t value;   // delay in ms (mode 0x10) or number of plays (mode 0x04, -1 endless)
  int32_t track;   // CD track (mode 0x20)
  uint16_t flags;  // the request's flags while it executes (mode, and what the handler adds)
};
struct NcSpindleOrientData {  // 68
  double angle;  // degrees
  double rate;
  double current[4];
};
struct NcSpindleFollowData {  // 71
  int32_t on;
  uint8_t axis;
  double ratio;  // axis travel per spindle turn
};
struct NcSpindleAxisMoveData {  // 73
  uint8_t axis;
  double spindleAngle;  // degrees
  double position;
  double rate;
  double start[4];
};
struct NcInputValueData {  // 74
  int32_t variable;
  int32_t defaultFrom;  // -1: none
  double minimum;
  double maximum;
  int32_t result;  // set by the dialog
  char prompt[kNcBlockPromptSize];
};

struct NcBlock {
  NcBlock* next;  // none at the tail of its list
  NcBlock* prev;  // none at the head
  int32_t type;   // 1-76
  union {
    NcPositionSetData positionSet;
    NcFeedMoveData feedMove;
    NcRapidMoveData rapidMove;  // also the machine-coordinate rapid move (22)
    NcArcData arc;
    int32_t dwellMs;       // 7: seconds x 1000, truncated
    double spindleSpeed;   // 8
    int32_t sequence;      // 9
    NcSubCallData subCall;
    NcRepeatData repeat;
    int32_t resync;        // 13, 64: hold the interpreter until the pause has run
    int32_t output;        // 14, 15: 0-based
    int32_t spindleState;  // 16: 0 stop, 1 clockwise, 2 counter-clockwise
    NcChainData chain;
    NcSkipMoveData skipMove;
    NcCoordSysData coordSys;
    int32_t input;  // 25, 26: 0-based
    int32_t units;  // 27: 0 inch, 1 metric
    NcToolLengthData toolLength;
    NcToolLengthCancelData toolLengthCancel;
    NcNamedFileData namedFile;
    NcRefReturnData refReturn;
    NcCompStartData compStart;
    NcCornerData corner;
    NcCompCancelData compCancel;
    NcTextData textCommand;
    NcCallbackData callback;
    NcObjectData object;
    NcMessageData message;
    NcErrorData error;
    NcLineMarkerData lineMarker;
    int32_t offsetNumber;  // 47
    NcErrorListData errorList;
    NcCycleData cycle;
    int32_t compState;  // 51
    // 55 limit override, 56 single-node execution, 59 arc mode, 61 tool number, 65 feed override,
    // 67 spindle servo start flags, 69 and 70 servo on flag, 72 spindle wait condition.
    int32_t value;
    NcDigitiseData digitise;
    NcInputJumpData inputJump;
    NcSetDataData setData;
    NcSoundData sound;
    NcSpindleOrientData spindleOrient;
    NcSpindleFollowData spindleFollow;
    NcSpindleAxisMoveData spindleAxisMove;
    NcInputValueData inputValue;
    NcTextData sourceCommand;  // 75
  };
};

// List of blocks. A block is on at most one list at a time.
struct NcBlockList {
  NcBlock* head;
  NcBlock* tail;
  int32_t count;
};

// ---- Pool --------------------------------------------------------------------------------
// Takes the next free slot, zeroed, with the given type; none when all 512 are in use.
NcBlock* nc_block_alloc(int type);
// Returns a block to the pool, releasing what it owns; a null pointer, a pointer that is not a
// pool slot, or a slot not in use is ignored.
void nc_block_free(NcBlock* b);
int nc_block_free_count();
void nc_block_pool_destroy();
// A block of the same type holding a copy of the whole record, list links included (the caller
// relinks it). A nested block the original owns (types 21 and 45) is copied too, so that each
// block owns its own.
NcBlock* nc_block_copy(const NcBlock* b);

// ---- Constructors (none when the pool is exhausted; nothing is linked) -------------------
// Coordinate arrays are four doubles; a null record or array gives zeros.
// Texts are cut to 127 bytes (80 for the input-value prompt).
NcBlock* nc_block_new_position_set(const NcAxisPos* target, const double* start,
                                   const double* workOffset, int variant);
NcBlock* nc_block_new_feed_move(const NcAxisPos* target, double feed, const double* start,
                                uint16_t flags);
NcBlock* nc_block_new_rapid_move(const NcAxisPos* target, const double* start);
// type: kNcArcCw or kNcArcCcw.
NcBlock* nc_block_new_arc(int type, const double* start, const NcAxisPos* target,
                          const NcAxisPos* centre, int plane, int segment, double resolution,
                          double feed, double stepAngle, double sweep);
NcBlock* nc_block_new_dwell(double seconds);
NcBlock* nc_block_new_spindle_speed(double speed);
NcBlock* nc_block_new_goto_n(int sequence);
NcBlock* nc_block_new_sub_call(int lineIndex, int subNumber, int repeat);
NcBlock* nc_block_new_repeat(int lineIndex, int repeat);
NcBlock* nc_block_new_output(int on, int output);
NcBlock* nc_block_new_spindle(int state);
NcBlock* nc_block_new_aux_switch(int on);
NcBlock* nc_block_new_chain(int lineIndex);
NcBlock* nc_block_new_skip_move(const NcAxisPos* target, const double* start, double feed,
                                int input, int wantedState, int jump, int jumpSequence,
                                NcBlock* nested);
NcBlock* nc_block_new_ref_move(const NcAxisPos* target, const double* start);
NcBlock* nc_block_new_coord_sys(int index, const double* workOffset);
// type: kNcWaitInputOn or kNcWaitInputOff.
NcBlock* nc_block_new_wait_input(int type, int input);
NcBlock* nc_block_new_units(int units);
// type: kNcToolLength1 or kNcToolLength2.
NcBlock* nc_block_new_tool_length(int type, int mode, int offset, uint8_t axisMask,
                                  const double* workOffset);
NcBlock* nc_block_new_tool_length_cancel(const double* workOffset);
NcBlock* nc_block_new_named_file_write(const char* text, int variant);
NcBlock* nc_block_new_ref_return(int kind, const NcAxisPos* intermediate, const double* start,
                                 uint8_t axisMask, double distance, int qGiven, int secondForm);
// type: kNcCompStartLeft or kNcCompStartRight.
NcBlock* nc_block_new_comp_start(int type, const NcAxisPos* target, int plane, int approach,
                                 int offsetNumber);
NcBlock* nc_block_new_corner(const NcAxisPos* target, double resolution, double feed,
                             int segment);
NcBlock* nc_block_new_comp_cancel(int hasMove, const NcAxisPos* target, int hasPosition,
                                  const double* start);
NcBlock* nc_block_new_text_command(const char* text);
NcBlock* nc_block_new_callback(NcCallbackFn fn, int arg);
NcBlock* nc_block_new_object(int kind, int step, void* object, NcGeneratorFn generator);
NcBlock* nc_block_new_message(int warning, int pause, const char* text, int display);
NcBlock* nc_block_new_error(NcBlock* nested, int code, const char* text);
NcBlock* nc_block_new_line_marker(const char* text, int lineIndex, int repetition, int jump);
NcBlock* nc_block_new_offset_number(int offsetNumber);
NcBlock* nc_block_new_error_list(NcErrorRecord* record, int code, const char* text);
NcBlock* nc_block_new_cycle(int kind, int returnToInitial, const NcAxisPos* hole,
                            const double* coords, int repeat, int stepState, double feed);
NcBlock* nc_block_new_comp_state(int state);
NcBlock* nc_block_new_int55(int value);
NcBlock* nc_block_new_spindle_mode(int value);  // type 56
NcBlock* nc_block_new_arc_mode(int value);      // type 59
NcBlock* nc_block_new_arc_point(const NcAxisPos* target, const double* start, double feed,
                                int flags);     // type 60
NcBlock* nc_block_new_int61(int tool);
NcBlock* nc_block_new_input_jump(int sequence, int input, int whenOn);
NcBlock* nc_block_new_set_data(int l, int hGiven, int pGiven, int rGiven, int h, int p, double r);
NcBlock* nc_block_new_int65(int value);
NcBlock* nc_block_new_sound(uint8_t mode, const char* name);
NcBlock* nc_block_new_spindle_orient(double angle, double rate, const double* current);
NcBlock* nc_block_new_spindle_servo_off(int on);  // type 69
NcBlock* nc_block_new_spindle_servo(int on);      // type 70
NcBlock* nc_block_new_spindle_follow(int on, uint8_t axis, double ratio);
NcBlock* nc_block_new_int72(int condition);
NcBlock* nc_block_new_spindle_axis_move(uint8_t axis, double spindleAngle, double position,
                                        double rate, const double* start);
NcBlock* nc_block_new_input_value(int variable, int defaultFrom, double minimum, double maximum,
                                  const char* prompt);
NcBlock* nc_block_new_source_command(const char* text);

// ---- Lists -------------------------------------------------------------------------------
// A zeroed list on the heap (none when memory is exhausted); nc_block_list_delete frees its
// blocks and the list.
NcBlockList* nc_block_list_new();
void nc_block_list_delete(NcBlockList* list);
NcBlock* nc_block_list_head(const NcBlockList* list);
NcBlock* nc_block_list_tail(const NcBlockList* list);
void nc_block_list_push_back(NcBlockList* list, NcBlock* b);
void nc_block_list_push_front(NcBlockList* list, NcBlock* b);
// Moves all of other to the end of list, leaving other empty.
void nc_block_list_splice(NcBlockList* list, NcBlockList* other);
bool nc_block_list_contains(const NcBlockList* list, const NcBlock* b);
// Unlinks b when it is on the list and returns it (still allocated: the caller frees or keeps
// it); returns none and changes nothing when b is not on the list. So
// nc_block_free(nc_block_list_remove(list, b)) frees b exactly when it was taken off.
NcBlock* nc_block_list_remove(NcBlockList* list, NcBlock* b);
NcBlock* nc_block_list_pop_front(NcBlockList* list);
void nc_block_list_free_all(NcBlockList* list);
// Links b in front of before when before is on the list, else appends it.
void nc_block_list_insert_before(NcBlockList* list, NcBlock* before, NcBlock* b);

// ---- Geometry ----------------------------------------------------------------------------
NcAxisPos* nc_block_get_target(NcBlock* b);
const NcAxisPos* nc_block_get_target(const NcBlock* b);
double* nc_block_get_start(NcBlock* b);
const double* nc_block_get_start(const NcBlock* b);
bool nc_block_get_feed(const NcBlock* b, double* out);
// Direction of travel in the plane of axes i and j at the start / end of the move, written to
// out[i] and out[j]. False (out untouched) for a block without a move.
bool nc_block_dir_at_start(const NcBlock* b, double out[], int i, int j);
bool nc_block_dir_at_end(const NcBlock* b, double out[], int i, int j);
// Path length of types 3-6 and 32; 0 for every other type.
long double nc_block_length(const NcBlock* b);
// Execution time in minutes; rapidRate is the rate of moves without a feed. The length goes to
// *lengthOut when given.
long double nc_block_minutes(const NcBlock* b, double rapidRate, double* lengthOut);

}  // namespace veld
