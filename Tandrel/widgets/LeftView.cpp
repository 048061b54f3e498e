/*
 * Shows the machines as a tree of types, platforms and machines, and carries out the commands on
 * the selected one. Only machine nodes carry a MachineIdent pointer; a null pointer is how the
 * code recognises the other nodes. Selecting a node is announced to the document's views, while
 * menu entries run through the frame's commands, so AttachFrame must come before the menu can do
 * anything.
 */
#include "LeftView.h"

#include <QMenu>
#include <QPoint>

#include "DlgDeleteMachineWidget.h"
#include "Tandrel/TandrelDoc.h"
#include "Tandrel/TandrelIds.h"
#include "VELDMARK/core/UiPort.h"
#include "platform/com/ComError.h"
#include "platform/ui/Frame.h"

namespace tandrel {

namespace {

struct PopupItem {
  int id;
  const char* text;
};

// Menu 130.
constexpr PopupItem kMachinePopup[] = {{ID_MAKE_ACTIVE, "Make &Active"}, {ID_EDIT_DELETE, "D&elete"},
                                       {ID_EDIT_DETAILS, "&Details..."}};
constexpr PopupItem kMachineTypePopup[] = {{ID_TREE_EXPAND, "&Expand"}, {ID_TREE_COLLAPSE, "&Collapse"}};

void ShowError(const std::string& text) {
  veld::MessageBoxRequest request;
  request.text = text;
  veld::GetUiPort().MessageBox(request);
}

template <std::size_t N>
std::vector<int> IdsOf(const PopupItem (&items)[N]) {
  std::vector<int> ids;
  for (const PopupItem& item : items) ids.push_back(item.id);
  return ids;
}

}  // namespace

CLeftView::CLeftView(CTandrelDoc& document, QWidget* parent)
    : document_(document), machines_(document), tree_(new vm::ui::TreeView(parent)) {
  tree_->setObjectName(QStringLiteral("machineTree"));
  tree_->OnSelectionChanged([this](vm::ui::TreeView::Item* item) { OnSelectionChanged(item); });
  tree_->SetGreyText([this](const vm::ui::TreeView::Item* item) {
    const auto* machine = static_cast<const MachineIdent*>(vm::ui::TreeView::ItemData(item));
    // The active machine is read again from "Controls.ini" for every item drawn.
    return machine != nullptr && !machines_.IsActive(*machine);
  });
  tree_->OnContextMenu([this](const QPoint& screen) { OpenContextMenu(screen); });
  // exec blocks until the menu closes. The runner can be replaced, so that a menu can be examined
  // without being opened.
  runMenu_ = [](QMenu& menu, const QPoint& screen) { menu.exec(screen); };
}

CLeftView::~CLeftView() {
  // The tree's widget goes with the splitter; its callbacks must not reach this view any more.
  if (tree_ != nullptr) {
    tree_->OnSelectionChanged({});
    tree_->SetGreyText({});
    tree_->OnContextMenu({});
  }
}

void CLeftView::AttachFrame(vm::ui::MainFrame& frame) {
  frame_ = &frame;
  frame.OnCommand(ID_MAKE_ACTIVE, [this] { OnMakeActive(); });
  frame.OnUpdateCommand(ID_MAKE_ACTIVE, [this](vm::ui::CommandState& state) { OnUpdateMakeActive(state); });
  frame.OnCommand(ID_EDIT_DELETE, [this] { OnDelete(); });
  frame.OnUpdateCommand(ID_EDIT_DELETE, [this](vm::ui::CommandState& state) { OnUpdateDelete(state); });
}

void CLeftView::OnInitialUpdate() { FillTree(); }

void CLeftView::OnUpdate(vm::ui::View*, long hint, void*) {
  // OnSelectionChanged sends the views a different hint; rebuilding on that one would delete the
  // item just selected.
  if (hint == HINT_RESCAN) FillTree();
}

void CLeftView::FillTree() {
  // The items go before the machines are read again, so that none is left pointing at a machine of
  // the previous scan.
  tree_->DeleteAllItems();
  try {
    machines_.Build();
  } catch (const vm::com::ComError& error) {
    // The machines met before the failure are shown.
    ShowError(error.Text());
  }
  if (!machines_.Left().empty()) {
    std::string text = "These Machine Configurations are not shown:";
    for (const std::string& line : machines_.Left()) text += "\n" + line;
    ShowError(text);
  }
  vm::ui::TreeView::Item* chosen = nullptr;
  for (const TreeType& type : machines_.Types()) {
    vm::ui::TreeView::Item* typeItem = tree_->InsertItem(type.name);
    for (const TreePlatform& platform : type.platforms) {
      vm::ui::TreeView::Item* platformItem = tree_->InsertItem(platform.name, typeItem);
      for (const TreeLeaf& leaf : platform.leaves) {
        // The tree stores a plain pointer, hence the cast; the readers in this view turn it back
        // to const and do not change the machine.
        vm::ui::TreeView::Item* item =
            tree_->InsertItem(leaf.text, platformItem, const_cast<MachineIdent*>(leaf.machine));
        if (leaf.machine == machines_.Chosen()) chosen = item;
      }
      tree_->Expand(platformItem);
    }
    tree_->Expand(typeItem);
  }
  // Selected last, because this triggers OnSelectionChanged and the page should follow a finished
  // tree. Without a chosen machine nothing is selected here.
  if (chosen != nullptr) tree_->SelectItem(chosen);
}

const MachineIdent* CLeftView::SelectedMachine() const {
  return static_cast<const MachineIdent*>(vm::ui::TreeView::ItemData(tree_->SelectedItem()));
}

void CLeftView::OnSelectionChanged(vm::ui::TreeView::Item* item) {
  MachineSelection selection;
  selection.machine = static_cast<const MachineIdent*>(vm::ui::TreeView::ItemData(item));
  selection.manager = selection.machine != nullptr ? machines_.ManagerOf(selection.machine) : nullptr;
  // The selection is a local, so a view must take what it needs during this call and not keep the
  // pointer.
  document_.UpdateAllViews(nullptr, HINT_MACHINE_SELECTED, &selection);
}

void CLeftView::OnUpdateMakeActive(vm::ui::CommandState& state) {
  const MakeActiveState active = machines_.MakeActiveUpdate(SelectedMachine());
  state.enabled = active.enabled;
  state.checked = active.checked;
}

void CLeftView::OnMakeActive() {
  // No item changes, only the answer of the grey text callback, so a repaint is enough to move the
  // mark. After a failure nothing is repainted.
  if (machines_.MakeActive(SelectedMachine())) tree_->viewport()->update();
}

void CLeftView::OnUpdateDelete(vm::ui::CommandState& state) { state.enabled = SelectedMachine() != nullptr; }

void CLeftView::OnDelete() {
  vm::ui::TreeView::Item* item = tree_->SelectedItem();
  const MachineIdent* machine = SelectedMachine();
  if (machine == nullptr) return;
  // The dialog is handed over as a callback, so Delete decides when to ask. If it returns false
  // the item stays in the tree.
  if (!machines_.Delete(machine, [this] { return deleteDialog_ ? deleteDialog_() : RunDeleteDialog(); })) return;
  // The type and platform nodes stay until the tree is built again.
  tree_->DeleteItem(item);
}

DeleteChoice CLeftView::RunDeleteDialog() {
  CDlgDeleteMachine dialog;
  const int result = RunDeleteMachineDialog(dialog, tree_->window());
  // The choice is filled in after a cancel as well, so it counts only when the first member is
  // true.
  return DeleteChoice{result == vm::ui::kIdOk, dialog.m_nChoice};
}

const std::vector<int>& CLeftView::MachinePopup() {
  static const std::vector<int> ids = IdsOf(kMachinePopup);
  return ids;
}

const std::vector<int>& CLeftView::MachineTypePopup() {
  static const std::vector<int> ids = IdsOf(kMachineTypePopup);
  return ids;
}

void CLeftView::BuildContextMenu(QMenu& menu) {
  const bool leaf = SelectedMachine() != nullptr;
  const PopupItem* items = leaf ? kMachinePopup : kMachineTypePopup;
  const std::size_t count = leaf ? std::size(kMachinePopup) : std::size(kMachineTypePopup);
  // Brings the commands in line with the current selection before their states are copied into the
  // entries below.
  if (frame_ != nullptr) frame_->UpdateCommandStates();
  for (std::size_t i = 0; i < count; ++i) {
    const int id = items[i].id;
    QAction* action = menu.addAction(QString::fromUtf8(items[i].text));
    QAction* command = frame_ != nullptr ? frame_->Command(id) : nullptr;
    // A command without a handler is off, as on the frame's menus.
    action->setEnabled(command != nullptr && command->isEnabled() && frame_->HasCommandHandler(id));
    action->setCheckable(command != nullptr && command->isCheckable());
    action->setChecked(command != nullptr && command->isChecked());
    // id is captured by value, as the loop variable is gone when the entry is clicked. The menu is
    // the context, so the connection ends with it.
    QObject::connect(action, &QAction::triggered, &menu, [this, id] {
      if (frame_ != nullptr) frame_->ExecuteCommand(id);
    });
  }
}

void CLeftView::OpenContextMenu(const QPoint& screen) {
  if (tree_->SelectedItem() == nullptr) return;
  QMenu menu(tree_);
  menu.setObjectName(SelectedMachine() != nullptr ? QStringLiteral("MachinePopup") : QStringLiteral("MachineTypePopup"));
  BuildContextMenu(menu);
  // The menu is a local, so the runner must be finished with it when it returns.
  runMenu_(menu, screen);
}

}  // namespace tandrel
