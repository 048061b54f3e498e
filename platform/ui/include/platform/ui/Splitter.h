#pragma once
// A splitter with a fixed number of panes side by side, as a frame's client area: the panes
// never collapse, and the owner sets each column's width (with a minimum) and lays it out.
#include <QSplitter>

#include <vector>

namespace vm::ui {

class StaticSplitter : public QSplitter {
 public:
  explicit StaticSplitter(int columns, QWidget* parent = nullptr);

  int Columns() const { return static_cast<int>(ideal_.size()); }
  // Puts the pane into its column; false for a column out of range or one already filled.
  bool SetPane(int column, QWidget* pane);
  QWidget* Pane(int column) const;
  // The width the column is to have and its minimum; RecalcLayout applies them.
  void SetColumnInfo(int column, int ideal, int minimum);
  // The width the column has now.
  int ColumnWidth(int column) const;
  void RecalcLayout();

 private:
  std::vector<QWidget*> panes_;
  std::vector<int> ideal_;
};

}  // namespace vm::ui
