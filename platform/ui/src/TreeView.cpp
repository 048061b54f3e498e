/*
 * Runs a one-column tree without a header, in which each item carries one pointer of its owner's.
 * Changes of the current item, context menus and the choice of grey text go out through callbacks,
 * each tested before it is called. Painting comes back in through a delegate that asks the tree
 * for every unselected item's colour.
 */
#include "platform/ui/TreeView.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMouseEvent>
#include <QStyledItemDelegate>

namespace vm::ui {

namespace {

constexpr int kDataRole = Qt::UserRole + 1;

// Draws an unselected item grey when its owner says so, decided anew at every paint.
class GreyTextDelegate : public QStyledItemDelegate {
 public:
  explicit GreyTextDelegate(TreeView& tree) : QStyledItemDelegate(&tree), tree_(tree) {}

 protected:
  // The base call goes first because it fills the palette from the item, which would undo a colour
  // set before it. A selected item returns early and keeps its highlight colours.
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    if (option->state & QStyle::State_Selected) return;
    const TreeView::Item* item = tree_.ItemOf(index);
    option->palette.setColor(QPalette::Text, tree_.TextColour(item));
  }

 private:
  TreeView& tree_;
};

}  // namespace

TreeView::TreeView(QWidget* parent) : QTreeWidget(parent) {
  setColumnCount(1);
  header()->hide();
  setRootIsDecorated(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setAllColumnsShowFocus(true);
  setDragEnabled(false);
  // setItemDelegate takes no ownership; the delegate is freed as a child of the tree.
  setItemDelegate(new GreyTextDelegate(*this));
  // Also fires for changes made in code, so SelectItem reports too; current is null when no item
  // is left.
  connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current, QTreeWidgetItem*) {
    if (selectionChanged_) selectionChanged_(current);
  });
}

TreeView::Item* TreeView::InsertItem(const std::string& text, Item* parent, void* data) {
  auto* item = new QTreeWidgetItem(QStringList{QString::fromStdString(text)});
  // The pointer is kept as an integer and turned back in ItemData. The tree does not own what it
  // points to.
  item->setData(0, kDataRole, QVariant::fromValue(reinterpret_cast<quintptr>(data)));
  if (parent != nullptr) {
    parent->addChild(item);
  } else {
    addTopLevelItem(item);
  }
  return item;
}

void* TreeView::ItemData(const Item* item) {
  if (item == nullptr) return nullptr;
  return reinterpret_cast<void*>(item->data(0, kDataRole).value<quintptr>());
}

// Deleting an item takes it out of the tree together with its children; null does nothing.
void TreeView::DeleteItem(Item* item) { delete item; }

void TreeView::DeleteAllItems() { clear(); }

void TreeView::Expand(Item* item) {
  if (item != nullptr) item->setExpanded(true);
}

void TreeView::SelectItem(Item* item) {
  setCurrentItem(item);
  if (item == nullptr) clearSelection();
}

TreeView::Item* TreeView::SelectedItem() const { return currentItem(); }

TreeView::Item* TreeView::HitTest(const QPoint& point) const { return itemAt(point); }

QRect TreeView::ItemRect(const Item* item) const {
  return item == nullptr ? QRect() : visualItemRect(item);
}

QColor TreeView::TextColour(const Item* item) const {
  const bool grey = item != nullptr && grey_ && grey_(item);
  return palette().color(grey ? QPalette::Disabled : QPalette::Active, QPalette::Text);
}

// A right press skips the base class. The item is selected first, so the menu callback finds it
// through SelectedItem; on empty space the selection stays and no menu opens.
void TreeView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::RightButton) {
    QTreeWidget::mousePressEvent(event);
    return;
  }
  Item* item = itemAt(event->position().toPoint());
  if (item == nullptr) return;
  SelectItem(item);
  if (contextMenu_) contextMenu_(event->globalPosition().toPoint());
}

void TreeView::contextMenuEvent(QContextMenuEvent* event) {
  // The mouse's menu opened on the button press already.
  if (event->reason() == QContextMenuEvent::Mouse) return;
  Item* item = SelectedItem();
  if (item == nullptr || !contextMenu_) return;
  // The item's rectangle is in viewport coordinates, so the viewport does the mapping.
  contextMenu_(viewport()->mapToGlobal(visualItemRect(item).bottomLeft()));
}

}  // namespace vm::ui
