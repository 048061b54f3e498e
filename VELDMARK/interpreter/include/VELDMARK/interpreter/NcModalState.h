#pragma once
// The per-line and modal state of the line parser: letter values, axis and arc-centre words,
// the 18 G groups and 16 M groups, the flow keyword of the line, and the macro variables and V
// values that lines may use.

#include <cstdint>
#include <vector>

namespace veld {

struct NcContext;
struct NcAxisPos;
class NcVarStore;
class NcParseEnv;

inline constexpr int kNcGGroups = 18;
inline constexpr int kNcMGroups = 16;

// One level of the conditional stack (IF, ELSEIF, ELSE, DO, WHILE).
struct ConditionalState {
  uint8_t skip;     // non-zero while the lines of this level are skipped
  uint8_t keyword;  // the keyword that opened or last changed the level
  uint8_t taken;    // a branch of this IF has run
  int32_t line;     // DO and WHILE: index of the line after the keyword line
};

// Flow keywords (the parser's internal kinds 220-227).
enum NcFlowKeyword : uint8_t {
  kNcFlowIf = 220,
  kNcFlowElse = 221,
  kNcFlowElseIf = 222,
  kNcFlowEndIf = 223,
  kNcFlowDo = 224,
  kNcFlowDoWhile = 225,
  kNcFlowWhile = 226,
  kNcFlowEndWhile = 227,
};

struct NcModalState {
  uint32_t bits;          // user option bits (M groups 14/15); bit 0 also set by kind 2
  uint32_t gPresent;      // bit n: G group n given on the line
  uint32_t mPresent;      // bit n: M group n given on the line
  uint32_t letters;       // bit n: letter 'A' + n given on the line
  uint32_t savedLetters;  // copy of letters taken by the block builder
  int32_t groups[kNcGGroups + kNcMGroups];  // G 0-17, then M 0-15 (M 11, 12: bit masks)
  double letterValue[26];  // last value of each letter, as written
  double axis[4];
  double centre[4];
  uint8_t axisMask;
  uint8_t incrementalMask;
  uint8_t centreMask;
  NcContext* context;
  uint32_t lineFlags;  // bit 0: drop the blocks of this line (block delete)
  double V[10];        // V1-V10
  NcVarStore* vars;    // the macro variables (not owned)
  NcParseEnv* env;     // what lines read from the machine and the run (not owned; may be null)
  std::vector<ConditionalState>* conditions;  // innermost level at index 0, owned
  ConditionalState current;                   // copy of the innermost level (zero when none)
  uint8_t keyword;         // flow keyword of the line (220-227), 0 when none
  uint8_t conditionFalse;  // the keyword's number is zero within the tolerance
};

inline int32_t& nc_modal_g(NcModalState* m, int n) { return m->groups[n]; }
inline int32_t& nc_modal_m(NcModalState* m, int n) { return m->groups[kNcGGroups + n]; }
inline int32_t nc_modal_g(const NcModalState* m, int n) { return m->groups[n]; }
inline int32_t nc_modal_m(const NcModalState* m, int n) { return m->groups[kNcGGroups + n]; }

// A zeroed state with an empty conditional stack; null when memory runs out.
NcModalState* nc_modal_new();
void nc_modal_free(NcModalState* m);
// Default G groups, empty conditional stack, cleared current state, keyword and condition.
void nc_modal_reset(NcModalState* m);
// Copies the 18 default G-group values into dst, or with null returns the table.
const int* nc_modal_defaults(int dst[kNcGGroups]);
// Copies every value other than -1 into the G groups.
void nc_modal_apply_groups(NcModalState* m, const int src[kNcGGroups]);
// Clears the per-line fields.
void nc_modal_begin_line(NcModalState* m);
// 0, or 1028 for an index above 25.
int nc_modal_set_letter(NcModalState* m, int index, double value);
// The letter's value; its presence bit is cleared.
double nc_modal_take_letter(NcModalState* m, int index);
// A value that becomes an integer (a number, a count, an address): its whole part when the
// value is a number whose magnitude fits in an int (up to 2147483647); false otherwise (*whole
// is left alone).
bool nc_whole_number(double value, int* whole);
// A tool number (the T word): the value when it is a whole number that fits in an int; false for
// a fraction, a value beyond the int range or not a number (*tool is left alone).
bool nc_tool_number(double value, int* tool);
// A dwell's P (or F) in seconds: one the dwell block holds in whole milliseconds, from 0 up to
// 2147483647 ms; false for a negative value, a longer one or not a number.
bool nc_dwell_seconds_valid(double seconds);
// 0, 1028 or 1029 by the group handlers.
int nc_modal_set_group(NcModalState* m, int n, int value);
int nc_modal_set_mgroup(NcModalState* m, int n, int value);
void nc_modal_set_flow(NcModalState* m, int keyword, int conditionFalse);
void nc_modal_set_centre_mode(NcModalState* m, int absolute);
void nc_modal_get_target(NcModalState* m, NcAxisPos* out);
void nc_modal_get_centre(NcModalState* m, NcAxisPos* out);

}  // namespace veld
