#pragma once
// The machine tree's logic, apart from its widget: machines grouped by control type and
// platform, the option manager of each machine, the active machine of each type, and the
// "Make &Active" and "D&elete" commands on the selected machine.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "VMKCfgCtl/Interfaces.h"
#include "common/machines/MachineIdent.h"
#include "platform/com/Unknown.h"

namespace tandrel {

class CTandrelDoc;

// "Simulation", "Stepper Mill/Lathe", "VELDMARK"; empty for a type without a name.
std::string GetControlTypeName(int type);
// The base configuration of a machine of the type, looked for in its folder.
std::string GetBaseConfigName(int type);
// The manager's platform without a file extension ("Mill.MOP" and "Mill" give "Mill"). Raises
// ComError.
std::string PlatformName(IOptionMgr* manager);

struct TreeLeaf {
  const MachineIdent* machine = nullptr;
  std::string text;  // "#Mill (description)"
};
struct TreePlatform {
  std::string name;
  std::vector<TreeLeaf> leaves;
};
struct TreeType {
  int type = 0;
  std::string name;
  std::vector<TreePlatform> platforms;
};

// What the update handler of "Make &Active" sets.
struct MakeActiveState {
  bool enabled = false;
  bool checked = false;
};

// The object of the hint HINT_MACHINE_SELECTED: the selected machine and its option manager,
// both null for a type or platform node.
struct MachineSelection {
  const MachineIdent* machine = nullptr;
  IOptionMgr* manager = nullptr;
};

// How the delete dialog ended: its choice is 0 Disable, 1 Eliminate.
struct DeleteChoice {
  bool ok = false;
  int choice = 0;
};

class CMachineTree {
 public:
  // Makes the option manager of a machine (the component layer's class, in process).
  using ManagerFactory = std::function<HRESULT(vm::com::ComPtr<IOptionMgr>& manager)>;

  explicit CMachineTree(CTandrelDoc& document, ManagerFactory makeManager = {});
  ~CMachineTree();

  // The machine's option manager, loaded on first use: 0 loaded now, E_FAIL when loading
  // failed, 1 when the machine is known already (a failed load is remembered without a manager
  // and not tried again). Raises ComError when no manager can be made.
  HRESULT GetOptionMgr(const MachineIdent* machine);
  // The manager held for the machine, null when none.
  IOptionMgr* ManagerOf(const MachineIdent* machine) const;

  // Builds the tree again from the document's machines; chooses the first active machine in
  // the order of the types and the machines.
  void Build();
  const std::vector<TreeType>& Types() const { return types_; }
  const MachineIdent* Chosen() const { return chosen_; }
  // Why machines with a base configuration are not in the tree (one line each), from Build().
  const std::vector<std::string>& Left() const { return left_; }

  // The folder name of the type's active machine from "Controls.ini" (read now); empty when none.
  std::string ActiveFolderName(int type);
  // An inactive machine is drawn grey.
  bool IsActive(const MachineIdent& machine);

  // "Make &Active" on the selected machine (null: a type or platform node, or nothing).
  MakeActiveState MakeActiveUpdate(const MachineIdent* selected);
  // Records the machine as its type's active one; without a machine tells the operator to
  // select one. True when the machine was made active.
  bool MakeActive(const MachineIdent* selected);

  // "D&elete": asks how (the dialog) and whether (a Yes/No box), then disables or eliminates.
  // True when the machine is gone: its manager is released and its leaf is the caller's to
  // remove. A deletion that fails names what stayed in a message and changes nothing here.
  bool Delete(const MachineIdent* selected, const std::function<DeleteChoice()>& runDialog);

 private:
  CTandrelDoc& document_;
  ManagerFactory makeManager_;
  std::map<const MachineIdent*, vm::com::ComPtr<IOptionMgr>> managers_;
  std::vector<TreeType> types_;
  const MachineIdent* chosen_ = nullptr;
  std::vector<std::string> left_;
};

}  // namespace tandrel
