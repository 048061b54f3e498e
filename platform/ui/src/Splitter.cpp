#include "platform/ui/Splitter.h"

#include <algorithm>

namespace vm::ui {

StaticSplitter::StaticSplitter(int columns, QWidget* parent)
    : QSplitter(Qt::Horizontal, parent), panes_(std::max(columns, 1), nullptr), ideal_(panes_.size(), 0) {
  setChildrenCollapsible(false);
}

bool StaticSplitter::SetPane(int column, QWidget* pane) {
  if (column < 0 || column >= Columns() || panes_[column] != nullptr || pane == nullptr) return false;
  panes_[column] = pane;
  // The panes keep their column whatever order they are made in.
  int index = 0;
  for (int c = 0; c < column; ++c) index += panes_[c] != nullptr ? 1 : 0;
  insertWidget(index, pane);
  return true;
}

QWidget* StaticSplitter::Pane(int column) const {
  return column >= 0 && column < Columns() ? panes_[column] : nullptr;
}

void StaticSplitter::SetColumnInfo(int column, int ideal, int minimum) {
  if (column < 0 || column >= Columns()) return;
  ideal_[column] = std::max(ideal, 0);
  if (panes_[column] != nullptr) panes_[column]->setMinimumWidth(std::max(minimum, 0));
}

int StaticSplitter::ColumnWidth(int column) const {
  QWidget* pane = Pane(column);
  const int index = pane == nullptr ? -1 : indexOf(pane);
  const QList<int> widths = sizes();
  return index < 0 || index >= widths.size() ? 0 : widths[index];
}

void StaticSplitter::RecalcLayout() {
  QList<int> widths;
  int used = 0;
  int last = -1;
  for (int column = 0; column < Columns(); ++column) {
    if (panes_[column] == nullptr) continue;
    // When the splitter is resized the last column takes the difference.
    setStretchFactor(indexOf(panes_[column]), column == Columns() - 1 ? 1 : 0);
    widths.push_back(ideal_[column]);
    used += ideal_[column];
    last = column;
  }
  if (widths.isEmpty()) return;
  // The last column has the rest of the width, between the bars, as far as it is known.
  const int bars = handleWidth() * (static_cast<int>(widths.size()) - 1);
  if (width() > bars) {
    const int rest = width() - bars - (used - ideal_[last]);
    widths.back() = std::max(rest, panes_[last]->minimumWidth());
  }
  setSizes(widths);
}

}  // namespace vm::ui
