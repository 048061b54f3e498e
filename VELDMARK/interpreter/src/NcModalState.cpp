/*
 * Keeps the state that a program line builds up and that outlives it. Each line starts with
 * nc_modal_begin_line, which clears the presence masks but leaves the groups in force; the setters
 * then store letters, group values and flow keywords. The target and centre getters hand out the
 * collected coordinates and clear their mask, so a position is consumed once.
 */
#include "VELDMARK/interpreter/NcModalState.h"

#include <cmath>
#include <cstring>
#include <new>

#include "VELDMARK/core/NcBlock.h"
#include "VELDMARK/interpreter/NcErrors.h"

namespace veld {
namespace {

// An entry of -1 means that a reset leaves the group as it is; here groups 0, 4, 6 and 14.
constexpr int kDefaultGroups[kNcGGroups] = {-1, 1, 0, 1, -1, 0, -1, 0, 0, 0, 0, 0, 2, 0, -1, 3, 0, 0};

}  // namespace

NcModalState* nc_modal_new() {
  auto* m = new (std::nothrow) NcModalState{};
  if (m == nullptr) return nullptr;
  // The condition stack is a separate allocation owned by the state, so nc_modal_free deletes it
  // first.
  m->conditions = new (std::nothrow) std::vector<ConditionalState>();
  if (m->conditions == nullptr) {
    delete m;
    return nullptr;
  }
  return m;
}

void nc_modal_free(NcModalState* m) {
  if (m == nullptr) return;
  delete m->conditions;
  delete m;
}

void nc_modal_reset(NcModalState* m) {
  nc_modal_apply_groups(m, kDefaultGroups);
  if (m->conditions != nullptr) m->conditions->clear();
  m->current = ConditionalState{};
  m->keyword = 0;
  m->conditionFalse = 0;
}

const int* nc_modal_defaults(int dst[kNcGGroups]) {
  if (dst != nullptr) std::memcpy(dst, kDefaultGroups, sizeof kDefaultGroups);
  return kDefaultGroups;
}

void nc_modal_apply_groups(NcModalState* m, const int src[kNcGGroups]) {
  for (int i = 0; i < kNcGGroups; ++i) {
    if (src[i] != -1) m->groups[i] = src[i];
  }
}

void nc_modal_begin_line(NcModalState* m) {
  m->lineFlags &= ~1u;
  m->gPresent = 0;
  m->mPresent = 0;
  m->letters = 0;
  m->axisMask = 0;
  m->incrementalMask = 0;
  m->centreMask = 0;
  // Groups 11 and 12 collect bit masks per line, so unlike the other M groups they do not carry
  // over.
  nc_modal_m(m, 11) = 0;
  nc_modal_m(m, 12) = 0;
  m->keyword = 0;
  m->conditionFalse = 0;
}

int nc_modal_set_letter(NcModalState* m, int index, double value) {
  if (index < 0 || index > 25) return kNcErrUnknownAddress;
  m->letterValue[index] = value;
  m->letters |= 1u << index;
  return 0;
}

double nc_modal_take_letter(NcModalState* m, int index) {
  if (index < 0 || index > 25) return 0;
  // Only the presence bit is dropped. The value stays stored and is returned even if the letter
  // was not set on this line.
  m->letters &= ~(1u << index);
  return m->letterValue[index];
}

bool nc_whole_number(double value, int* whole) {
  // Compared as doubles: the conversion of a value outside the int range is undefined.
  const double part = std::trunc(value);
  // The negated comparison also refuses NaN, for which every ordered comparison is false. 2.7
  // passes and yields 2; nc_tool_number refuses it because it has a fraction.
  if (!(std::fabs(part) <= 2147483647.0)) return false;
  *whole = static_cast<int>(part);
  return true;
}

bool nc_tool_number(double value, int* tool) {
  return value == std::trunc(value) && nc_whole_number(value, tool);
}

bool nc_dwell_seconds_valid(double seconds) {
  // The upper bound keeps the time in milliseconds within an int; NaN fails the first comparison.
  return seconds >= 0.0 && seconds * 1000.0 <= 2147483647.0;
}

int nc_modal_set_group(NcModalState* m, int n, int value) {
  if (n < 0 || n >= kNcGGroups) return kNcErrUnknownGroup;
  m->groups[n] = value;
  return 0;
}

int nc_modal_set_mgroup(NcModalState* m, int n, int value) {
  if (n < 0 || n >= kNcMGroups) return kNcErrUnknownGroup;
  switch (n) {
    case 11:
    case 12: {
      if (value < 0 || value > 31) return kNcErrUnknownAddress;
      int32_t& mask = nc_modal_m(m, n);
      // The parser sets the presence bit after this call, so the first code of a line starts a
      // fresh mask and later ones add to it: values 3 and 5 give 8 | 32 = 40.
      if ((m->mPresent & (1u << n)) == 0) mask = 0;
      mask = static_cast<int32_t>(static_cast<uint32_t>(mask) | (1u << value));
      return 0;
    }
    case 14:
    case 15:
      if (value < 0 || value > 31) return kNcErrUnknownAddress;
      if (n == 14) {
        // Group 14 sets a bit and group 15 clears it; the bits persist from line to line.
        m->bits |= 1u << value;
      } else {
        m->bits &= ~(1u << value);
      }
      nc_modal_m(m, n) = value;
      return 0;
    default:
      nc_modal_m(m, n) = value;
      return 0;
  }
}

void nc_modal_set_flow(NcModalState* m, int keyword, int conditionFalse) {
  m->keyword = static_cast<uint8_t>(keyword);
  m->conditionFalse = conditionFalse != 0 ? 1 : 0;
}

void nc_modal_set_centre_mode(NcModalState* m, int absolute) { nc_modal_m(m, 6) = absolute != 0 ? 1 : 0; }

void nc_modal_get_target(NcModalState* m, NcAxisPos* out) {
  for (int i = 0; i < 4; ++i) out->coords[i] = m->axis[i];
  out->mask = m->axisMask;
  // A single incremental axis makes the whole target relative, as does group 3 at 0.
  out->mode = (m->incrementalMask != 0 || nc_modal_g(m, 3) == 0) ? kNcPosRelative : kNcPosAbsolute;
  m->axisMask = 0;
}

void nc_modal_get_centre(NcModalState* m, NcAxisPos* out) {
  for (int i = 0; i < 4; ++i) out->coords[i] = m->centre[i];
  out->mask = m->centreMask;
  // An absolute centre needs both group 3 and M group 6 to be nonzero.
  out->mode = (nc_modal_g(m, 3) != 0 && nc_modal_m(m, 6) != 0) ? kNcPosAbsolute : kNcPosRelative;
  m->centreMask = 0;
}

}  // namespace veld
