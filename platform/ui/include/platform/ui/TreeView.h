#pragma once
// A tree of text items, each carrying a pointer of its owner's: items added at the end of their
// parent, selection reported to the owner, item text drawn grey where the owner says so (asked
// again every time an item is drawn), and the context menu asked for at the right place for the
// mouse and for the keyboard.
#include <QTreeWidget>

#include <functional>
#include <string>

namespace vm::ui {

class TreeView : public QTreeWidget {
 public:
  using Item = QTreeWidgetItem;

  explicit TreeView(QWidget* parent = nullptr);

  // Adds an item at the end of the parent's children (null parent: the top level).
  Item* InsertItem(const std::string& text, Item* parent = nullptr, void* data = nullptr);
  // The pointer given at insertion; null for an item without one or no item.
  static void* ItemData(const Item* item);
  void DeleteItem(Item* item);
  void DeleteAllItems();
  void Expand(Item* item);
  // Selects the item (null clears the selection); the owner is told of the change.
  void SelectItem(Item* item);
  Item* SelectedItem() const;
  // The item under a point of the viewport, null when none.
  Item* HitTest(const QPoint& point) const;
  // The rectangle of the item's text in the viewport.
  QRect ItemRect(const Item* item) const;

  // Told of every change of the selection, with the newly selected item (null when none).
  void OnSelectionChanged(std::function<void(Item*)> handler) { selectionChanged_ = std::move(handler); }
  // Asked for each item drawn unselected: true draws its text in the grey-text colour.
  void SetGreyText(std::function<bool(const Item*)> grey) { grey_ = std::move(grey); }
  // The colour the item's text is drawn with now.
  QColor TextColour(const Item* item) const;
  // The owner opens its menu at a screen position: after a right click on an item (which is
  // selected first), or the keyboard's menu key with an item selected (at the bottom-left
  // corner of its text). Nothing is asked without an item.
  void OnContextMenu(std::function<void(const QPoint& screen)> handler) { contextMenu_ = std::move(handler); }

  // The tree item of a model index (for the item drawing).
  Item* ItemOf(const QModelIndex& index) const { return itemFromIndex(index); }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  std::function<void(Item*)> selectionChanged_;
  std::function<bool(const Item*)> grey_;
  std::function<void(const QPoint&)> contextMenu_;
};

}  // namespace vm::ui
