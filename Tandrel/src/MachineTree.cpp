/*
 * Builds the tree of control types, platforms and machines from the document's list, and carries
 * out the make-active and delete commands on a selected machine. Build gets an option manager for
 * each record of a named type through GetOptionMgr, which remembers loads and failed loads under
 * the record's address; the platform that manager names decides the branch. Which machine is
 * active is asked of the document's machine manager each time, not cached. Leaves, cache keys and
 * chosen_ are plain pointers to records the document owns.
 */
#include "Tandrel/MachineTree.h"

#include <cstdio>

#include "Tandrel/TandrelDoc.h"
#include "Tandrel/TandrelIds.h"
#include "common/components/Components.h"
#include "VELDMARK/core/Folders.h"
#include "VELDMARK/core/UiPort.h"
#include "platform/com/Bstr.h"
#include "platform/com/ClassTable.h"
#include "platform/com/ComError.h"
#include "platform/sys/Files.h"

namespace tandrel {

namespace {

using Names = CMultiMachineMgr;

// Goes through the UI port, so tests can supply the answer; the result is the pressed button's
// identifier, such as veld::IDYES.
int Ask(const std::string& text, veld::MbButtons buttons) {
  veld::MessageBoxRequest request;
  request.text = text;
  request.buttons = buttons;
  return veld::GetUiPort().MessageBox(request);
}

}  // namespace

// An empty name makes Build skip the type altogether, so a further type shows up only once it is
// named here. Types 1 and 5 share a name but still get separate nodes, since Build makes one per
// number.
std::string GetControlTypeName(int type) {
  switch (type) {
    case 0: return "Simulation";
    case 1:
    case 5: return "Stepper Mill/Lathe";
    case 4: return "VELDMARK";
    default: return {};
  }
}

// The name is looked up in the machine's own folder; types other than 4 and 5 all share the last
// one.
std::string GetBaseConfigName(int type) {
  switch (type) {
    case 4: return "VELD4K.BMC";
    case 5: return "Korvid.BMC";
    default: return "unknown.bmc";
  }
}

std::string PlatformName(IOptionMgr* manager) {
  vm::com::Bstr platform;
  vm::com::CheckCall(vm::com::Require(manager)->get_Platform(platform.ReleaseAndGetAddressOf()), manager);
  // The configuration library names a platform by its option ("Mill"); a name that still
  // carries its file's extension ("Mill.MOP") loses it.
  const std::string text = platform.Str();
  // Only the last dot counts: "A.B.MOP" becomes "A.B".
  const auto dot = text.rfind('.');
  return dot == std::string::npos ? text : text.substr(0, dot);
}

CMachineTree::CMachineTree(CTandrelDoc& document, ManagerFactory makeManager)
    : document_(document), makeManager_(std::move(makeManager)) {
  // An empty factory selects the registered COM class; a caller can pass its own, as a test does
  // to make creation fail.
  if (!makeManager_) {
    makeManager_ = [](vm::com::ComPtr<IOptionMgr>& manager) {
      return vm::com::CreateInstance(CLSID_OptionMgr, &manager, CLSCTX_INPROC_SERVER);
    };
  }
}

CMachineTree::~CMachineTree() = default;

// Returns 0 after a fresh load, E_FAIL when nothing was loaded, and 1 when the machine is already
// known. Since 1 is a success code, it does not tell whether the earlier load worked: callers must
// also check ManagerOf for null. A manager that cannot be created raises ComError and leaves no
// entry, so the next call tries again.
HRESULT CMachineTree::GetOptionMgr(const MachineIdent* machine) {
  if (managers_.count(machine) != 0) return 1;
  vm::com::ComPtr<IOptionMgr> manager;
  const HRESULT created = makeManager_(manager);
  if (FAILED(created) || !manager) {
    const HRESULT hr = FAILED(created) ? created : E_POINTER;
    const std::string text = vm::components::ComponentFailureText(vm::components::kOptionManagerClass, hr);
    std::fprintf(stderr, "tandrel: %s\n", text.c_str());
    throw vm::com::ComError(hr, IOptionMgr::kIid, text);
  }
  // The plain spelling is the fallback path when the search below finds no file.
  const std::string base = Names::FolderOf(machine->m_strIdentPath) + GetBaseConfigName(machine->m_nType);
  // The files of a machine folder copied from elsewhere may be spelled in any case.
  const auto found = vm::sys::FindNoCase(Names::FolderOf(machine->m_strIdentPath), GetBaseConfigName(machine->m_nType));
  LONG loaded = 0;
  vm::com::CheckCall(manager->LoadAllOptions(vm::com::Bstr(GetDataFolder()).Get(),
                                             vm::com::Bstr(found ? found->string() : base).Get(), &loaded),
                     manager.Get());
  if (loaded) {
    managers_[machine] = std::move(manager);
    return 0;
  }
  // The null entry records the failure, so a later call for this record returns 1 instead of
  // loading again.
  managers_[machine] = nullptr;
  return E_FAIL;
}

// Null means either no entry or a failed load. The pointer is borrowed from the cache, so the
// caller must not release it.
IOptionMgr* CMachineTree::ManagerOf(const MachineIdent* machine) const {
  const auto it = managers_.find(machine);
  return it == managers_.end() ? nullptr : it->second.Get();
}

// An empty result means that no machine of this type is active.
std::string CMachineTree::ActiveFolderName(int type) {
  std::string folder;
  document_.Machines().GetDefaultPath(folder, type);
  return folder.empty() ? std::string() : Names::MachineFolderName(folder);
}

// Compares folder names instead of whole paths, because the settings may hold a relative path such
// as ".\#Mill\". The active folder is looked up for this machine's own type, so each type can have
// its own active machine.
bool CMachineTree::IsActive(const MachineIdent& machine) {
  return Names::CompareDataPaths(Names::MachineFolderName(machine.m_strIdentPath), ActiveFolderName(machine.m_nType)) ==
         0;
}

// Goes through the whole list once per type, in ascending type number. Type and platform nodes are
// made only when a machine needs them, so no branch is empty, and platforms and machines keep the
// order of the list.
void CMachineTree::Build() {
  types_.clear();
  left_.clear();
  chosen_ = nullptr;
  // A machine left out is noted with its base configuration: missing, unreadable or naming no
  // platform.
  auto leave = [this](const MachineIdent& record, const char* why) {
    const std::string folder = Names::FolderOf(record.m_strIdentPath);
    const auto base = vm::sys::FindNoCase(folder, GetBaseConfigName(record.m_nType));
    const std::string name = Names::MachineFolderName(record.m_strIdentPath) + ": ";
    if (base) {
      left_.push_back(name + base->string() + " " + why);
    } else {
      left_.push_back(name + folder + GetBaseConfigName(record.m_nType) + " is missing");
    }
  };
  for (int type = 0; type < kMachineControlTypes; ++type) {
    const std::string active = ActiveFolderName(type);
    const std::string name = GetControlTypeName(type);
    if (name.empty()) continue;
    TreeType* node = nullptr;
    for (const auto& record : document_.List()) {
      if (record->m_nType != type) continue;
      // FAILED catches a load that fails now; the null check catches one that failed earlier and
      // now returns 1.
      if (FAILED(GetOptionMgr(record.get())) || ManagerOf(record.get()) == nullptr) {
        leave(*record, "could not be loaded");
        continue;
      }
      const std::string platform = PlatformName(ManagerOf(record.get()));
      if (platform.empty()) {
        leave(*record, "names no platform option");
        continue;
      }
      if (node == nullptr) {
        types_.push_back(TreeType{type, name, {}});
        // Stays valid for the rest of the inner loop, because types_ grows at most once per type.
        node = &types_.back();
      }
      // Searched again for each record, because adding a platform can move the others in memory.
      TreePlatform* platformNode = nullptr;
      for (auto& candidate : node->platforms) {
        if (candidate.name == platform) platformNode = &candidate;
      }
      if (platformNode == nullptr) {
        node->platforms.push_back(TreePlatform{platform, {}});
        platformNode = &node->platforms.back();
      }
      const std::string folderName = Names::MachineFolderName(record->m_strIdentPath);
      platformNode->leaves.push_back(TreeLeaf{record.get(), folderName + " (" + record->m_strDescription + ")"});
      // The first match wins: when types 4 and 5 both have an active machine in the tree, the one
      // of type 4 is chosen.
      if (chosen_ == nullptr && !active.empty() && vm::sys::EqualsNoCase(folderName, active)) chosen_ = record.get();
    }
  }
}

// The active machine is shown checked but not enabled, as there is nothing to change. Any other
// machine enables the command only if "Controls.ini" was found.
MakeActiveState CMachineTree::MakeActiveUpdate(const MachineIdent* selected) {
  MakeActiveState state;
  if (selected == nullptr) return state;
  if (IsActive(*selected)) {
    state.checked = true;
    return state;
  }
  state.enabled = document_.Machines().m_bControlsIniFound != 0;
  return state;
}

// A missing selection gets a message here, whereas Delete returns without one.
bool CMachineTree::MakeActive(const MachineIdent* selected) {
  if (selected == nullptr) {
    Ask(kMsgSelectMachine, veld::MbButtons::Ok);
    return false;
  }
  CMultiMachineMgr& machines = document_.Machines();
  if (!machines.SetDefaultMachine(Names::FolderOf(selected->m_strIdentPath), selected->m_nType)) {
    Ask("The Machine Configuration could not be made active:\n\"" + machines.ControlsIniFile() +
            "\" could not be written (the disk may be full, or the file is not a settings file).\n\n"
            "Nothing was changed.",
        veld::MbButtons::Ok);
    return false;
  }
  return true;
}

// The dialog picks the way of deleting and a question then confirms it; nothing is touched before
// both are accepted. False covers cancelling and failure alike. After true, the selected pointer
// is dangling and so is its leaf, until Build runs again.
bool CMachineTree::Delete(const MachineIdent* selected, const std::function<DeleteChoice()>& runDialog) {
  if (selected == nullptr) return false;
  const DeleteChoice choice = runDialog();
  if (!choice.ok) return false;
  const bool eliminate = choice.choice == 1;
  char question[128];
  std::snprintf(question, sizeof question, kMsgConfirmDelete, eliminate ? "Eliminate" : "Disable");
  if (Ask(question, veld::MbButtons::YesNo) != veld::IDYES) return false;
  std::string stayed;
  CMultiMachineMgr& machines = document_.Machines();
  // Active state and type are read first, because a successful deletion frees the record they come
  // from.
  const bool wasActive = IsActive(*selected);
  const int type = selected->m_nType;
  const HRESULT result = eliminate ? machines.EliminateMachine(selected, &stayed) : machines.DisableMachine(selected, &stayed);
  if (FAILED(result)) {
    // Whatever was deleted stays deleted; the operator learns what could not be.
    Ask("The Machine Configuration could not be deleted completely.\n\nUnable to delete:\n" + stayed,
        veld::MbButtons::Ok);
    return false;
  }
  // The record is freed: its address is used as a key only.
  managers_.erase(selected);
  if (chosen_ == selected) chosen_ = nullptr;
  // "Controls.ini" no longer names a machine that is gone.
  if (wasActive && !machines.ClearDefaultMachine(type)) {
    Ask("The Machine Configuration was deleted, but \"" + machines.ControlsIniFile() +
            "\" could not be written: it still names it as the active one.",
        veld::MbButtons::Ok);
  }
  // The machine is gone even if the settings file could not be written, so this still counts as
  // success.
  return true;
}

}  // namespace tandrel
