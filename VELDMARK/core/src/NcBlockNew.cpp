/*
 * Builds NC blocks: a constructor takes a zeroed slot from nc_block_alloc, which also sets the
 * type, and fills in the data belonging to that type. If the pool has no free slot or cannot be
 * created, the result is null, so callers must check it. Positions, coordinates and texts are
 * copied, so the caller's buffers may go away after the call, while pointers to nested blocks,
 * objects, error records and functions are stored as given. Blocks go back through nc_block_free,
 * which picks what else to release by the type, so type and data must stay matched.
 */
#include <cmath>
#include <cstring>
#include <limits>

#include "VELDMARK/core/NcBlock.h"

namespace veld {

namespace blocknew_detail {

// A null source gives four zeros. Otherwise src must hold four doubles, even when the caller cares
// about fewer axes.
void CopyCoords(double dst[4], const double* src) {
  for (int i = 0; i < 4; ++i) dst[i] = src != nullptr ? src[i] : 0.0;
}

// A null source gives a value-initialised record, so constructors can accept a missing position
// without a test of their own.
void CopyPos(NcAxisPos& dst, const NcAxisPos* src) {
  if (src != nullptr) dst = *src;
  else dst = NcAxisPos{};
}

// Copies at most size - 1 bytes and always terminates.
void CopyText(char* dst, std::size_t size, const char* src) {
  // The terminator is written without looking at size, so size must be at least 1. Callers pass
  // the sizeof of a text member; were that member turned into a pointer, sizeof would give the
  // pointer's size and cut texts to a few bytes.
  if (src == nullptr) {
    dst[0] = '\0';
    return;
  }
  // The size test comes first, so src is not read beyond size - 1 bytes. With size 8 and
  // "ABCDEFGHIJ", n stops at 7: seven letters are copied and dst[7] takes the terminator.
  std::size_t n = 0;
  while (n + 1 < size && src[n] != '\0') ++n;
  std::memcpy(dst, src, n);
  dst[n] = '\0';
}

// Serves the constructors whose single number goes into the general value field; they differ only
// in the type they pass.
NcBlock* NewInt(int type, int32_t value) {
  NcBlock* b = nc_block_alloc(type);
  if (b != nullptr) b->value = value;
  return b;
}

}  // namespace blocknew_detail

using namespace blocknew_detail;

NcBlock* nc_block_new_position_set(const NcAxisPos* target, const double* start,
                                   const double* workOffset, int variant) {
  NcBlock* b = nc_block_alloc(kNcPositionSet);
  if (b == nullptr) return nullptr;
  CopyPos(b->positionSet.target, target);
  // Clears the low four mode bits, the ones nc_pos_set writes, and keeps the rest: 0x13 becomes
  // 0x10. It has to follow CopyPos, which overwrites the whole record.
  b->positionSet.target.mode &= ~0xFu;
  CopyCoords(b->positionSet.start, start);
  CopyCoords(b->positionSet.workOffset, workOffset);
  b->positionSet.variant = variant;
  return b;
}

// The target keeps the mode it came with, unlike in a position set. Feed and flags are stored
// unchecked.
NcBlock* nc_block_new_feed_move(const NcAxisPos* target, double feed, const double* start,
                                uint16_t flags) {
  NcBlock* b = nc_block_alloc(kNcFeedMove);
  if (b == nullptr) return nullptr;
  CopyPos(b->feedMove.target, target);
  b->feedMove.feed = feed;
  CopyCoords(b->feedMove.start, start);
  b->feedMove.flags = flags;
  return b;
}

// nc_block_new_ref_move fills the same rapidMove data under another type, so a change to that data
// affects both.
NcBlock* nc_block_new_rapid_move(const NcAxisPos* target, const double* start) {
  NcBlock* b = nc_block_alloc(kNcRapidMove);
  if (b == nullptr) return nullptr;
  CopyPos(b->rapidMove.target, target);
  CopyCoords(b->rapidMove.start, start);
  return b;
}

NcBlock* nc_block_new_arc(int type, const double* start, const NcAxisPos* target,
                          const NcAxisPos* centre, int plane, int segment, double resolution,
                          double feed, double stepAngle, double sweep) {
  // Only kNcArcCcw gives a counter-clockwise block; other values fall back to clockwise, so the
  // type is one of the two whatever was passed.
  NcBlock* b = nc_block_alloc(type == kNcArcCcw ? kNcArcCcw : kNcArcCw);
  if (b == nullptr) return nullptr;
  NcArcData& a = b->arc;
  CopyCoords(a.start, start);
  CopyPos(a.target, target);
  CopyPos(a.centre, centre);
  a.plane = plane;
  a.segment = segment;
  a.resolution = resolution;
  a.feed = feed;
  a.stepAngle = stepAngle;
  a.sweep = sweep;
  return b;
}

NcBlock* nc_block_new_dwell(double seconds) {
  // Truncated to whole milliseconds; a value outside the int range is held at its bound.
  const double ms = seconds * 1000.0;
  // This zero is what NaN ends up with: both bound comparisons are false for it and the last
  // branch excludes it.
  int32_t value = 0;
  // Bounds are tested before the cast because converting a double outside the int32_t range is
  // undefined. 3,000,000 seconds give 3e9 ms and are held at 2147483647, while 1.2345 seconds give
  // 1234.
  if (ms >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
    value = std::numeric_limits<int32_t>::max();
  } else if (ms <= static_cast<double>(std::numeric_limits<int32_t>::min())) {
    value = std::numeric_limits<int32_t>::min();
  } else if (!std::isnan(ms)) {
    value = static_cast<int32_t>(ms);
  }
  NcBlock* b = nc_block_alloc(kNcDwell);
  if (b != nullptr) b->dwellMs = value;
  return b;
}

NcBlock* nc_block_new_spindle_speed(double speed) {
  NcBlock* b = nc_block_alloc(kNcSpindleSpeed);
  if (b != nullptr) b->spindleSpeed = speed;
  return b;
}

// Stores the number only; whether a line with that sequence exists is not looked up here.
NcBlock* nc_block_new_goto_n(int sequence) {
  NcBlock* b = nc_block_alloc(kNcGotoN);
  if (b != nullptr) b->sequence = sequence;
  return b;
}

NcBlock* nc_block_new_sub_call(int lineIndex, int subNumber, int repeat) {
  NcBlock* b = nc_block_alloc(kNcSubCall);
  // The braces fill the fields in declaration order. All three arguments are ints, so reordering
  // NcSubCallData would mix them up without a compile error.
  if (b != nullptr) b->subCall = NcSubCallData{lineIndex, subNumber, repeat};
  return b;
}

NcBlock* nc_block_new_repeat(int lineIndex, int repeat) {
  NcBlock* b = nc_block_alloc(kNcRepeat);
  if (b != nullptr) b->repeat = NcRepeatData{lineIndex, repeat};
  return b;
}

NcBlock* nc_block_new_output(int on, int output) {
  // The on state lives in the type, not in a field: a non-zero value gives kNcOutputOn, and output
  // holds just the number.
  NcBlock* b = nc_block_alloc(on != 0 ? kNcOutputOn : kNcOutputOff);
  if (b != nullptr) b->output = output;
  return b;
}

NcBlock* nc_block_new_spindle(int state) {
  NcBlock* b = nc_block_alloc(kNcSpindle);
  if (b != nullptr) b->spindleState = state;
  return b;
}

// Nothing needs filling in, since the type alone tells on from off and the rest stays zero from
// the allocator.
NcBlock* nc_block_new_aux_switch(int on) { return nc_block_alloc(on != 0 ? kNcAuxOn : kNcAuxOff); }

NcBlock* nc_block_new_chain(int lineIndex) {
  NcBlock* b = nc_block_alloc(kNcChain);
  if (b != nullptr) b->chain.lineIndex = lineIndex;
  return b;
}

// The new block takes over nested: nc_block_free releases it with the outer block, and
// nc_block_copy duplicates it. It must not be freed separately or given to a second owner. If this
// call returns null, nothing was taken over and nested is still the caller's to free. A null
// nested is allowed.
NcBlock* nc_block_new_skip_move(const NcAxisPos* target, const double* start, double feed,
                                int input, int wantedState, int jump, int jumpSequence,
                                NcBlock* nested) {
  NcBlock* b = nc_block_alloc(kNcSkipMove);
  if (b == nullptr) return nullptr;
  NcSkipMoveData& s = b->skipMove;
  CopyPos(s.target, target);
  CopyCoords(s.start, start);
  s.feed = feed;
  s.input = input;
  s.wantedState = wantedState;
  s.jump = jump;
  s.jumpSequence = jumpSequence;
  s.nested = nested;
  return b;
}

NcBlock* nc_block_new_ref_move(const NcAxisPos* target, const double* start) {
  NcBlock* b = nc_block_alloc(kNcRefMove);
  if (b == nullptr) return nullptr;
  // The type is kNcRefMove but the data sits in rapidMove, so that is where readers of this block
  // must look.
  CopyPos(b->rapidMove.target, target);
  // Replaces the low four mode bits after the copy, so the target is marked kNcPosMachine whatever
  // mode the caller passed; higher bits survive.
  b->rapidMove.target.mode = (b->rapidMove.target.mode & ~0xFu) | kNcPosMachine;
  CopyCoords(b->rapidMove.start, start);
  return b;
}

NcBlock* nc_block_new_coord_sys(int index, const double* workOffset) {
  NcBlock* b = nc_block_alloc(kNcCoordSys);
  if (b == nullptr) return nullptr;
  b->coordSys.index = index;
  // This is a snapshot: later changes to the caller's offset do not reach a block that already
  // exists.
  CopyCoords(b->coordSys.workOffset, workOffset);
  return b;
}

NcBlock* nc_block_new_wait_input(int type, int input) {
  // Values other than kNcWaitInputOff fall back to kNcWaitInputOn.
  NcBlock* b = nc_block_alloc(type == kNcWaitInputOff ? kNcWaitInputOff : kNcWaitInputOn);
  if (b != nullptr) b->input = input;
  return b;
}

NcBlock* nc_block_new_units(int units) {
  NcBlock* b = nc_block_alloc(kNcUnits);
  if (b != nullptr) b->units = units;
  return b;
}

NcBlock* nc_block_new_tool_length(int type, int mode, int offset, uint8_t axisMask,
                                  const double* workOffset) {
  // Values other than kNcToolLength2 fall back to kNcToolLength1. Both types share the toolLength
  // data.
  NcBlock* b = nc_block_alloc(type == kNcToolLength2 ? kNcToolLength2 : kNcToolLength1);
  if (b == nullptr) return nullptr;
  b->toolLength.mode = mode;
  b->toolLength.offset = offset;
  b->toolLength.axisMask = axisMask;
  CopyCoords(b->toolLength.workOffset, workOffset);
  return b;
}

NcBlock* nc_block_new_tool_length_cancel(const double* workOffset) {
  NcBlock* b = nc_block_alloc(kNcToolLengthCancel);
  // The cancel block carries a work offset too, but in toolLengthCancel and not in toolLength.
  if (b != nullptr) CopyCoords(b->toolLengthCancel.workOffset, workOffset);
  return b;
}

NcBlock* nc_block_new_named_file_write(const char* text, int variant) {
  NcBlock* b = nc_block_alloc(kNcNamedFileWrite);
  if (b == nullptr) return nullptr;
  // A text too long for the member is cut without notice, and a null one is stored as empty.
  CopyText(b->namedFile.text, sizeof b->namedFile.text, text);
  b->namedFile.variant = variant;
  return b;
}

NcBlock* nc_block_new_ref_return(int kind, const NcAxisPos* intermediate, const double* start,
                                 uint8_t axisMask, double distance, int qGiven, int secondForm) {
  NcBlock* b = nc_block_alloc(kNcRefReturn);
  if (b == nullptr) return nullptr;
  NcRefReturnData& r = b->refReturn;
  r.kind = kind;
  CopyPos(r.intermediate, intermediate);
  CopyCoords(r.start, start);
  r.axisMask = axisMask;
  r.distance = distance;
  r.qGiven = qGiven;
  r.secondForm = secondForm;
  return b;
}

NcBlock* nc_block_new_comp_start(int type, const NcAxisPos* target, int plane, int approach,
                                 int offsetNumber) {
  // Values other than kNcCompStartRight fall back to kNcCompStartLeft.
  NcBlock* b = nc_block_alloc(type == kNcCompStartRight ? kNcCompStartRight : kNcCompStartLeft);
  if (b == nullptr) return nullptr;
  CopyPos(b->compStart.target, target);
  b->compStart.plane = plane;
  b->compStart.approach = approach;
  b->compStart.offsetNumber = offsetNumber;
  return b;
}

// Here segment comes last, while nc_block_new_arc takes it before resolution and feed. Ints and
// doubles convert silently, so a mixed-up order still compiles.
NcBlock* nc_block_new_corner(const NcAxisPos* target, double resolution, double feed,
                             int segment) {
  NcBlock* b = nc_block_alloc(kNcCorner);
  if (b == nullptr) return nullptr;
  CopyPos(b->corner.target, target);
  b->corner.resolution = resolution;
  b->corner.feed = feed;
  b->corner.segment = segment;
  return b;
}

// Both flags are stored as given and not derived from the pointers. A null target or start becomes
// zeros, which the stored data alone cannot tell from a real position at zero.
NcBlock* nc_block_new_comp_cancel(int hasMove, const NcAxisPos* target, int hasPosition,
                                  const double* start) {
  NcBlock* b = nc_block_alloc(kNcCompCancel);
  if (b == nullptr) return nullptr;
  b->compCancel.hasMove = hasMove;
  CopyPos(b->compCancel.target, target);
  b->compCancel.hasPosition = hasPosition;
  CopyCoords(b->compCancel.start, start);
  return b;
}

NcBlock* nc_block_new_text_command(const char* text) {
  NcBlock* b = nc_block_alloc(kNcTextCommand);
  if (b != nullptr) CopyText(b->textCommand.text, sizeof b->textCommand.text, text);
  return b;
}

// nc_block_free calls a non-null fn once more, with a null first argument and this block, so fn
// must be able to handle that call.
NcBlock* nc_block_new_callback(NcCallbackFn fn, int arg) {
  NcBlock* b = nc_block_alloc(kNcCallback);
  if (b != nullptr) b->callback = NcCallbackData{fn, arg};
  return b;
}

// The object is kept as a bare pointer. On nc_block_free a non-null generator is called with a
// null first argument, its chance to release the object; without a generator the pool leaves the
// object alone.
NcBlock* nc_block_new_object(int kind, int step, void* object, NcGeneratorFn generator) {
  NcBlock* b = nc_block_alloc(kNcObject);
  if (b != nullptr) b->object = NcObjectData{kind, step, object, generator};
  return b;
}

NcBlock* nc_block_new_message(int warning, int pause, const char* text, int display) {
  NcBlock* b = nc_block_alloc(kNcMessage);
  if (b == nullptr) return nullptr;
  // Packs warning into bit 0 and pause into bit 1, so both set give 3. Only the lowest bit of each
  // argument counts: a warning of 2 would be stored as 0.
  b->message.flags = (warning & 1) | ((pause & 1) << 1);
  CopyText(b->message.text, sizeof b->message.text, text);
  b->message.display = display;
  // Zero makes nc_message_text return the text copied above; with a non-zero id that text is only
  // the fallback.
  b->message.textId = 0;
  return b;
}

// Owns nested just as a skip move does, and likewise leaves it with the caller when the result is
// null.
NcBlock* nc_block_new_error(NcBlock* nested, int code, const char* text) {
  NcBlock* b = nc_block_alloc(kNcError);
  if (b == nullptr) return nullptr;
  b->error.nested = nested;
  b->error.code = code;
  CopyText(b->error.text, sizeof b->error.text, text);
  return b;
}

NcBlock* nc_block_new_line_marker(const char* text, int lineIndex, int repetition, int jump) {
  NcBlock* b = nc_block_alloc(kNcLineMarker);
  if (b == nullptr) return nullptr;
  CopyText(b->lineMarker.text, sizeof b->lineMarker.text, text);
  b->lineMarker.lineIndex = lineIndex;
  b->lineMarker.repetition = repetition;
  b->lineMarker.jump = jump;
  return b;
}

NcBlock* nc_block_new_offset_number(int offsetNumber) {
  NcBlock* b = nc_block_alloc(kNcOffsetNumber);
  if (b != nullptr) b->offsetNumber = offsetNumber;
  return b;
}

// nc_block_free has no case for this type, so freeing the block does not release the record. The
// record must outlive each use of the block.
NcBlock* nc_block_new_error_list(NcErrorRecord* record, int code, const char* text) {
  NcBlock* b = nc_block_alloc(kNcErrorList);
  if (b == nullptr) return nullptr;
  b->errorList.record = record;
  b->errorList.code = code;
  CopyText(b->errorList.text, sizeof b->errorList.text, text);
  return b;
}

NcBlock* nc_block_new_cycle(int kind, int returnToInitial, const NcAxisPos* hole,
                            const double* coords, int repeat, int stepState, double feed) {
  NcBlock* b = nc_block_alloc(kNcCycle);
  if (b == nullptr) return nullptr;
  NcCycleData& c = b->cycle;
  c.kind = kind;
  c.returnToInitial = returnToInitial;
  CopyPos(c.hole, hole);
  CopyCoords(c.coords, coords);
  c.repeat = repeat;
  // The step state starts from the caller's value, so a cycle block need not begin at zero.
  c.stepState = stepState;
  c.feed = feed;
  return b;
}

NcBlock* nc_block_new_comp_state(int state) {
  NcBlock* b = nc_block_alloc(kNcCompState);
  if (b != nullptr) b->compState = state;
  return b;
}

NcBlock* nc_block_new_int55(int value) { return NewInt(kNcLimitOverride, value); }
NcBlock* nc_block_new_spindle_mode(int value) { return NewInt(kNcSingleNode, value); }
NcBlock* nc_block_new_arc_mode(int value) { return NewInt(kNcArcMode, value); }

// The block gets type kNcDigitiseMove and keeps its data in digitise; search for those names to
// find where it is used.
NcBlock* nc_block_new_arc_point(const NcAxisPos* target, const double* start, double feed,
                                int flags) {
  NcBlock* b = nc_block_alloc(kNcDigitiseMove);
  if (b == nullptr) return nullptr;
  CopyPos(b->digitise.target, target);
  CopyCoords(b->digitise.start, start);
  b->digitise.feed = feed;
  b->digitise.flags = flags;
  return b;
}

NcBlock* nc_block_new_int61(int tool) { return NewInt(kNcToolNumber, tool); }

NcBlock* nc_block_new_input_jump(int sequence, int input, int whenOn) {
  NcBlock* b = nc_block_alloc(kNcInputJump);
  if (b != nullptr) b->inputJump = NcInputJumpData{sequence, input, whenOn};
  return b;
}

NcBlock* nc_block_new_set_data(int l, int hGiven, int pGiven, int rGiven, int h, int p, double r) {
  NcBlock* b = nc_block_alloc(kNcSetData);
  // Field order matters here: the first six values are ints, so a swap would compile. h, p and r
  // are stored even when their Given flag is 0, so test the flag before using the value.
  if (b != nullptr) b->setData = NcSetDataData{l, hGiven, pGiven, rGiven, h, p, r};
  return b;
}

NcBlock* nc_block_new_int65(int value) { return NewInt(kNcFeedOverride, value); }

NcBlock* nc_block_new_sound(uint8_t mode, const char* name) {
  NcBlock* b = nc_block_alloc(kNcSound);
  if (b == nullptr) return nullptr;
  b->sound.mode = mode;
  CopyText(b->sound.name, sizeof b->sound.name, name);
  return b;
}

NcBlock* nc_block_new_spindle_orient(double angle, double rate, const double* current) {
  NcBlock* b = nc_block_alloc(kNcSpindleOrient);
  if (b == nullptr) return nullptr;
  b->spindleOrient.angle = angle;
  b->spindleOrient.rate = rate;
  // Holds the four values as they were at the time of the call.
  CopyCoords(b->spindleOrient.current, current);
  return b;
}

NcBlock* nc_block_new_spindle_servo_off(int on) { return NewInt(kNcSpindleServoMode, on); }
NcBlock* nc_block_new_spindle_servo(int on) { return NewInt(kNcSpindleServoSwitch, on); }

NcBlock* nc_block_new_spindle_follow(int on, uint8_t axis, double ratio) {
  NcBlock* b = nc_block_alloc(kNcSpindleFollow);
  if (b == nullptr) return nullptr;
  b->spindleFollow.on = on;
  b->spindleFollow.axis = axis;
  b->spindleFollow.ratio = ratio;
  return b;
}

NcBlock* nc_block_new_int72(int condition) { return NewInt(kNcSpindleWait, condition); }

NcBlock* nc_block_new_spindle_axis_move(uint8_t axis, double spindleAngle, double position,
                                        double rate, const double* start) {
  NcBlock* b = nc_block_alloc(kNcSpindleAxisMove);
  if (b == nullptr) return nullptr;
  NcSpindleAxisMoveData& m = b->spindleAxisMove;
  m.axis = axis;
  m.spindleAngle = spindleAngle;
  m.position = position;
  m.rate = rate;
  CopyCoords(m.start, start);
  return b;
}

NcBlock* nc_block_new_input_value(int variable, int defaultFrom, double minimum, double maximum,
                                  const char* prompt) {
  NcBlock* b = nc_block_alloc(kNcInputValue);
  if (b == nullptr) return nullptr;
  NcInputValueData& v = b->inputValue;
  v.variable = variable;
  v.defaultFrom = defaultFrom;
  v.minimum = minimum;
  v.maximum = maximum;
  // The answer starts at zero. The limits are stored without checking that minimum lies below
  // maximum.
  v.result = 0;
  CopyText(v.prompt, sizeof v.prompt, prompt);
  return b;
}

// The type is kNcSourceOpen, while the text goes into sourceCommand.
NcBlock* nc_block_new_source_command(const char* text) {
  NcBlock* b = nc_block_alloc(kNcSourceOpen);
  if (b != nullptr) CopyText(b->sourceCommand.text, sizeof b->sourceCommand.text, text);
  return b;
}

}  // namespace veld
