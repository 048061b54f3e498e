/*
 * Formats axis positions as fixed-width text rows and tracks which character cells have to be
 * repainted. FormatPosRow builds a row; SetRow stores it and marks the cells that differ;
 * InvalidateChanged moves the marks of chosen rows to a list that TakeInvalid hands over. One
 * mutex guards texts, marks and list, so writer and painter may be different threads.
 */
#include "VELDMARK/shell/displays/PosRows.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kMinWidth = 10;
constexpr int kMaxWidth = 15;
constexpr int kRotaryAxis = 3;

}  // namespace

int PosDisplayWidth(int setting) { return std::clamp(setting, kMinWidth, kMaxWidth); }

PosAxisFormat PosAxisFormatOf(int axis, bool inch, double degreesPerUnit) {
  if (axis == kRotaryAxis) return {2, degreesPerUnit};
  return inch ? PosAxisFormat{4, 1.0} : PosAxisFormat{3, 25.4};
}

std::string FormatPosRow(char letter, int axis, double value, bool inch, double degreesPerUnit, int width) {
  const int w = PosDisplayWidth(width);
  const PosAxisFormat format = PosAxisFormatOf(axis, inch, degreesPerUnit);
  const int d = format.decimals;
  // The value in units of a tenth of the last decimal, truncated toward zero; one that does not
  // fit 32 bits cannot be shown at all.
  const double raw = value * format.scale * std::pow(10.0, d + 1);
  // Written as a negated comparison so that NaN counts as huge too.
  const bool huge = !(std::fabs(raw) < 2147483647.0);
  std::int64_t v = huge ? 0 : static_cast<std::int64_t>(raw);
  // Values that would show as zero carry no sign.
  const bool negative = huge ? raw < 0 : v < -5;
  if (negative) v = -v;
  std::int64_t m = (v + 5) / 10;

  std::string row(static_cast<size_t>(w), ' ');
  row[0] = letter;
  int places = w - 5;
  int space = w - 3;  // the blank between the number and its unit
  if (axis < kRotaryAxis) {
    row[static_cast<size_t>(w - 2)] = inch ? 'i' : 'm';
    row[static_cast<size_t>(w - 1)] = inch ? 'n' : 'm';
  } else if (m < static_cast<std::int64_t>(std::pow(10.0, w - 7))) {
    row.replace(static_cast<size_t>(w - 3), 3, "deg");
    places = w - 6;
    space = w - 4;
  } else {
    row.replace(static_cast<size_t>(w - 2), 2, "dg");
  }
  // The narrowest row still has room for one digit before the point.
  places = std::max(places, d + 2);
  const int right = space - 1;
  bool complete = false;
  int used = 0;
  // Digits go in from the right and end once nothing is left and at least one stands before the
  // point. Digits left over after the last place leave complete false, and the number turns into
  // '#'.
  for (int j = 0; j < places && !complete; ++j) {
    char& c = row[static_cast<size_t>(right - j)];
    used = j + 1;
    if (j == d) {
      c = '.';
      continue;
    }
    c = static_cast<char>('0' + m % 10);
    m /= 10;
    complete = m == 0 && j > d;
  }
  const int signAt = right - used;
  // A sign in column 0 would overwrite the axis letter, so such a number is not shown either.
  if (huge || !complete || (negative && signAt < 1)) {
    for (int j = 0; j < places; ++j) row[static_cast<size_t>(right - j)] = '#';
    return row;
  }
  if (negative) row[static_cast<size_t>(signAt)] = '-';
  return row;
}

PosRows::PosRows(int width) : width_(PosDisplayWidth(width)) {
  const char letters[kPosRowCount] = {'X', 'Y', 'Z', 'A'};
  for (int r = 0; r < kPosRowCount; ++r) {
    text_[static_cast<size_t>(r)].fill(' ');
    text_[static_cast<size_t>(r)][0] = letters[r];
  }
}

void PosRows::SetRow(int row, const std::string& text) {
  if (row < 0 || row >= kPosRowCount) return;
  std::lock_guard<std::mutex> hold(lock_);
  auto& chars = text_[static_cast<size_t>(row)];
  auto& changed = changed_[static_cast<size_t>(row)];
  const size_t count = std::min<size_t>(text.size(), static_cast<size_t>(width_));
  for (size_t i = 0; i < count; ++i) {
    if (chars[i] == text[i]) continue;
    chars[i] = text[i];
    // The mark stays until InvalidateChanged covers this row, even if the old character returns
    // meanwhile.
    changed[i] = 1;
  }
}

std::string PosRows::Row(int row) const {
  if (row < 0 || row >= kPosRowCount) return {};
  std::lock_guard<std::mutex> hold(lock_);
  const auto& chars = text_[static_cast<size_t>(row)];
  return std::string(chars.data(), static_cast<size_t>(width_));
}

// True only when the list goes from empty to filled, so the painter is told once per TakeInvalid.
// A cell that changes again before then is listed twice.
bool PosRows::InvalidateChanged(std::uint8_t mask) {
  std::lock_guard<std::mutex> hold(lock_);
  const bool wasEmpty = invalid_.empty();
  for (int r = 0; r < kPosRowCount; ++r) {
    if ((mask & (1u << r)) == 0) continue;
    auto& changed = changed_[static_cast<size_t>(r)];
    for (int c = 0; c < width_; ++c) {
      if (changed[static_cast<size_t>(c)] == 0) continue;
      changed[static_cast<size_t>(c)] = 0;
      invalid_.push_back({r, c});
    }
  }
  return wasEmpty && !invalid_.empty();
}

std::vector<PosCell> PosRows::TakeInvalid() {
  std::lock_guard<std::mutex> hold(lock_);
  std::vector<PosCell> cells;
  cells.swap(invalid_);
  return cells;
}
