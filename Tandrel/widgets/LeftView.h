#pragma once
// The left pane: the machine tree by control type and platform, the active machines drawn
// normally and the others grey, the context menus, and "Make &Active" and "D&elete" on the
// selected machine.
#include <functional>
#include <memory>

#include "Tandrel/MachineTree.h"
#include "platform/ui/Document.h"
#include "platform/ui/TreeView.h"

class QMenu;
class QPoint;

namespace vm::ui {
class MainFrame;
struct CommandState;
}  // namespace vm::ui

namespace tandrel {

class CTandrelDoc;

class CLeftView : public vm::ui::View {
 public:
  // Menu 130: the popup of a machine leaf, and the one of a type or platform node.
  static constexpr int kMenuId = 130;

  CLeftView(CTandrelDoc& document, QWidget* parent);
  ~CLeftView() override;

  QWidget* Widget() override { return tree_; }
  vm::ui::TreeView& Tree() { return *tree_; }
  CMachineTree& Machines() { return machines_; }

  // The frame whose commands the context menus send; the view's commands join it.
  void AttachFrame(vm::ui::MainFrame& frame);

  void OnInitialUpdate() override;
  void OnUpdate(vm::ui::View* sender, long hint, void* object) override;
  // Builds the tree again and selects the first active machine.
  void FillTree();

  // The machine of the selected leaf; null for a type or platform node, or nothing selected.
  const MachineIdent* SelectedMachine() const;

  void OnUpdateMakeActive(vm::ui::CommandState& state);
  void OnMakeActive();
  void OnUpdateDelete(vm::ui::CommandState& state);
  void OnDelete();

  // The popup of menu 130 for the selected item: its command ids, in order.
  static const std::vector<int>& MachinePopup();
  static const std::vector<int>& MachineTypePopup();
  // Fills the menu for the selected item with the commands' states as they are now.
  void BuildContextMenu(QMenu& menu);
  // How a built menu is opened at a screen position (a test records it instead).
  void SetMenuRunner(std::function<void(QMenu&, const QPoint&)> runner) { runMenu_ = std::move(runner); }
  // How the delete dialog is run (the widget dialog unless set).
  void SetDeleteDialog(std::function<DeleteChoice()> dialog) { deleteDialog_ = std::move(dialog); }

 private:
  void OnSelectionChanged(vm::ui::TreeView::Item* item);
  void OpenContextMenu(const QPoint& screen);
  DeleteChoice RunDeleteDialog();

  CTandrelDoc& document_;
  CMachineTree machines_;
  vm::ui::TreeView* tree_;
  vm::ui::MainFrame* frame_ = nullptr;
  std::function<void(QMenu&, const QPoint&)> runMenu_;
  std::function<DeleteChoice()> deleteDialog_;
};

}  // namespace tandrel
