#pragma once
// The row geometry of a list view: rows stacked from the top of the client area (inset by 1),
// each its height in lines times the line height, 2 pixels between rows; with row frames a row's
// content is inset by 2 more.
#include <cstddef>
#include <cstdint>
#include <vector>

struct ListRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  bool operator==(const ListRect&) const = default;
};

class ListRows {
 public:
  ListRows(int rowCount, bool rowFrames);

  int RowCount() const { return rowCount_; }
  int TotalLines() const { return totalLines_; }
  int LineHeight() const { return lineHeight_; }
  bool RowFrames() const { return rowFrames_; }
  // Heights in lines; rows beyond the list are one line high.
  void SetRowHeights(const std::vector<std::uint8_t>& heights);
  int RowLines(int row) const;
  // The line height for a client height: (height - 2 x rows) / total lines.
  void SetClientHeight(int height);
  // The nearest height at which the lines fit whole.
  int SnapHeight(int height) const;
  // The row's rectangle in a client area of that width; framed: inside the frame.
  ListRect RowRect(int row, int clientWidth, bool insideFrame = true) const;

 private:
  int rowCount_;
  bool rowFrames_;
  std::vector<std::uint8_t> heights_;
  int totalLines_;
  int lineHeight_ = 0;
};
