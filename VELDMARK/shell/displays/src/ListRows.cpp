/*
 * Works out where the rows of a list lie, without drawing. Row heights are counted in lines;
 * SetClientHeight turns the client height into pixels per line, and RowRect adds these up from the
 * top with two pixels between rows.
 */
#include "VELDMARK/shell/displays/ListRows.h"

ListRows::ListRows(int rowCount, bool rowFrames)
    : rowCount_(rowCount < 0 ? 0 : rowCount), rowFrames_(rowFrames), totalLines_(rowCount_) {}

void ListRows::SetRowHeights(const std::vector<std::uint8_t>& heights) {
  heights_ = heights;
  totalLines_ = 0;
  for (int r = 0; r < rowCount_; ++r) totalLines_ += RowLines(r);
}

// Rows without a given height count as one line.
int ListRows::RowLines(int row) const {
  if (row < 0 || row >= static_cast<int>(heights_.size())) return 1;
  return heights_[static_cast<size_t>(row)];
}

void ListRows::SetClientHeight(int height) {
  lineHeight_ = totalLines_ > 0 ? (height - 2 * rowCount_) / totalLines_ : 0;
  if (lineHeight_ < 0) lineHeight_ = 0;
}

// Rounds down to whole lines: 6 rows of 8 lines turn 185 into 12 + 8 * 21 = 180.
int ListRows::SnapHeight(int height) const {
  if (totalLines_ <= 0) return height;
  return 2 * rowCount_ + totalLines_ * ((height - 2 * rowCount_) / totalLines_);
}

// Right and bottom are exclusive.
ListRect ListRows::RowRect(int row, int clientWidth, bool insideFrame) const {
  ListRect r{1, 1, clientWidth - 1, 1};
  for (int i = 0; i < row; ++i) r.top += RowLines(i) * lineHeight_ + 2;
  r.bottom = r.top + RowLines(row) * lineHeight_;
  if (rowFrames_ && insideFrame) {
    r.left += 2;
    r.top += 2;
    r.right -= 2;
    r.bottom -= 2;
  }
  return r;
}
