/*
 * Finds machine configurations in the "#..." folders under the host's data folder, lets one be
 * chosen and keeps the choice in Controls.ini. CheckControlsIni comes first, since startup and
 * selection both test the flag it sets. SelectStartupMachine follows the stored path and can fall
 * back to SelectMachine, which scans, asks, and passes the result to ApplyMachine and
 * SetDefaultMachine. Folders inside the data folder are stored relative to it with backslashes and
 * resolved again when read. File names are appended directly to the data folder text, so that text
 * must end in a separator.
 */
#include "common/machines/MultiMachineMgr.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "common/machines/DeleteFolderTree.h"
#include "common/machines/DlgSelectMachineCfg.h"
#include "common/machines/MachinesHost.h"
#include "platform/profile/PrivateProfile.h"
#include "platform/sys/Files.h"

namespace fs = std::filesystem;

namespace machines_detail {

constexpr const char* kControlsIni = "Controls.ini";
constexpr const char* kCtlIdentIni = "CtlIdent.ini";
// Passed as the read default, so that a section without a Description can be told from one whose
// description is empty.
constexpr const char* kNoDescription = "!@#$";
constexpr const char* kMsgLastMachineMissing = "Unable to locate last machine configuration used.";
constexpr const char* kMsgNoMachines = "No supported Machine Configurations found.\nUnable to continue!";

// The format must hold a single %d: "ControlType%d" with type 4 gives "ControlType4". Anything
// beyond 31 characters is cut off.
std::string TypeSection(const char* format, int type) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, format, type);
  return buffer;
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

std::string WithSeparator(std::string folder) {
  if (folder.empty() || !IsSeparator(folder.back())) folder.push_back('/');
  return folder;
}

// Whether text begins with prefix, ignoring case.
bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() &&
         vm::sys::EqualsNoCase(std::string_view(text).substr(0, prefix.size()), prefix);
}

void ShowOk(const char* text) { GetMachinesHost().ShowMessage(text); }

std::string GetDataFolder() { return GetMachinesHost().DataFolder(); }

// True when the file's status can be read.
bool FileExists(const std::string& path) {
  struct stat info {};
  return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

}  // namespace machines_detail

using namespace machines_detail;

CMultiMachineMgr::CMultiMachineMgr(Build build) : build_(build) {}

CMultiMachineMgr::~CMultiMachineMgr() = default;

// Keeps the final separator: "/m/#Mill/CtlIdent.ini" gives "/m/#Mill/", while a bare file name
// gives an empty string.
std::string CMultiMachineMgr::FolderOf(const std::string& path) {
  const auto pos = path.find_last_of("/\\");
  return pos == std::string::npos ? std::string() : path.substr(0, pos + 1);
}

// Prefers the spelling found on disk and otherwise uses the standard one, so the result may name a
// file that does not exist; callers test it with FileExists.
std::string CMultiMachineMgr::IdentPathOf(const std::string& folder) {
  const std::string base = WithSeparator(folder);
  if (auto found = vm::sys::FindNoCase(base, kCtlIdentIni)) return found->string();
  return base + kCtlIdentIni;
}

std::string CMultiMachineMgr::ResolveStoredFolder(const std::string& stored) {
  // Without this return, empty text would resolve to the data folder itself.
  if (stored.empty()) return {};
  std::string text = stored;
  fs::path path(text);
  if (!path.is_absolute()) {
    // The file's own form uses backslashes; any separator is accepted.
    for (char& c : text) {
      if (c == '\\') c = '/';
    }
    // With data folder "/data/", the stored text ".\#Mill\" becomes "/data/./#Mill/" here and
    // "/data/#Mill/" once normalised.
    path = fs::path(GetDataFolder()) / text;
  }
  std::error_code error;
  // weakly_canonical accepts a path whose last parts do not exist, so a vanished machine folder
  // still yields a path to test. If it reports an error, the purely textual normal form is used.
  fs::path resolved = fs::weakly_canonical(path, error);
  if (error) resolved = path.lexically_normal();
  resolved = vm::sys::ResolveNoCase(resolved);
  return WithSeparator(resolved.string());
}

// A folder outside the data folder is stored unchanged. With data folder "/data/" (6 characters),
// "/data/#Mill/" is cut from index 5 and ends up as ".\#Mill\".
std::string CMultiMachineMgr::StoredFolderText(const std::string& folder) {
  const std::string data = GetDataFolder();
  if (data.empty() || !StartsWithNoCase(folder, data)) return folder;
  // "." and the rest from the data folder's final separator, in the file's backslash form.
  std::string text = "." + folder.substr(data.size() - 1);
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  return text;
}

// Looks on disk once and repeats the first answer afterwards, so a Controls.ini created later is
// not noticed by this object.
int CMultiMachineMgr::CheckControlsIni() {
  if (m_bChecked) return m_bControlsIniFound;
  m_bChecked = 1;
  m_strControlsIni = GetDataFolder() + kControlsIni;
  if (auto found = vm::sys::FindNoCase(GetDataFolder(), kControlsIni)) {
    m_strControlsIni = found->string();
  }
  if (!FileExists(m_strControlsIni)) return 0;
  m_bControlsIniFound = 1;
  return 1;
}

std::string CMultiMachineMgr::ReadControlsPath(int type) const {
  return vm::profile::GetProfileString(m_strControlsIni, TypeSection("DefaultType%d", type), "Path");
}

// Returns how many records were added or refreshed. Every type section with a description yields
// its own record, so one folder can supply several machines that share an identity path and differ
// in type.
int CMultiMachineMgr::ReadMachineIdent(const std::string& folder, MachineIdentList& list) {
  const std::string path = IdentPathOf(folder);
  if (!FileExists(path)) return 0;
  int added = 0;
  const int first = build_ == Build::Tandrel ? 1 : 0;
  for (int type = first; type < kMachineControlTypes; ++type) {
    const std::string section = TypeSection("ControlType%d", type);
    std::string description;
    if (build_ == Build::VeldSetup) {
      // In this build an empty description counts as absent; the other builds keep such a section.
      description = vm::profile::GetProfileString(path, section, "Description", "");
      if (description.empty()) continue;
    } else {
      description = vm::profile::GetProfileString(path, section, "Description", kNoDescription);
      if (description == kNoDescription) continue;
    }
    // This build scans again into a list that may already be filled. Refreshing the record with
    // the same type and path avoids duplicates and keeps pointers to it valid.
    if (build_ == Build::Tandrel) {
      bool updated = false;
      for (auto& record : list) {
        if (record->m_nType == type && vm::sys::EqualsNoCase(record->m_strIdentPath, path)) {
          record->m_strDescription = description;
          updated = true;
          break;
        }
      }
      if (updated) {
        ++added;
        continue;
      }
    }
    auto record = std::make_unique<MachineIdent>();
    record->m_nType = type;
    record->m_strDescription = description;
    record->m_strIdentPath = path;
    list.push_back(std::move(record));
    ++added;
  }
  return added;
}

int CMultiMachineMgr::ScanMachines(MachineIdentList& list) {
  // Outside Tandrel a filled list is returned as it stands, so folders added on disk later do not
  // appear in it.
  if (!list.empty() && build_ != Build::Tandrel) return static_cast<int>(list.size());
  int total = 0;
  for (const fs::path& entry : vm::sys::FindFilesNoCase(GetDataFolder(), "#*")) {
    std::error_code error;
    // Only folders count; a plain file named "#..." is ignored.
    if (!fs::is_directory(entry, error)) continue;
    total += ReadMachineIdent(entry.string(), list);
  }
  return total;
}

int CMultiMachineMgr::ApplyMachine(const std::string& identPath, int type) {
  // Only Veldmark passes the folder and its configuration to the host; in the other builds the
  // choice stays inside this object.
  if (m_bApplyToApp && build_ == Build::Veldmark) {
    GetMachinesHost().SetMachine(
        FolderOf(identPath),
        vm::profile::GetProfileString(identPath, TypeSection("ControlType%d", type), "ConfigINI", ""));
  }
  // SelectStartupMachine passes m_strCurrentIdent itself, so this can be a self-assignment, which
  // std::string permits.
  m_strCurrentIdent = identPath;
  m_nControlType = type;
  // Drops the cached record, so that FindCurrentMachine looks up the new choice.
  current_ = nullptr;
  return 1;
}

// Controls.ini is written first and the host's setting second, so a false result can also mean
// that the file has already changed. Type 0 never reaches the host's DefaultMachine setting.
bool CMultiMachineMgr::SetDefaultMachine(const std::string& folder, int type) {
  const std::string text = StoredFolderText(folder);
  if (!vm::profile::WriteProfileString(ControlsIniFile(), TypeSection("DefaultType%d", type), "Path", text)) {
    return false;
  }
  if (type != 0 && build_ == Build::Veldmark) {
    return GetMachinesHost().WriteProfileInt("Settings", "DefaultMachine", type);
  }
  return true;
}

bool CMultiMachineMgr::ClearDefaultMachine(int type) {
  const std::string section = TypeSection("DefaultType%d", type);
  // A type that names no machine has nothing to take out.
  if (vm::profile::GetProfileString(ControlsIniFile(), section, "Path", "").empty()) return true;
  return vm::profile::WriteProfileString(ControlsIniFile(), section, "Path", std::nullopt);
}

// Gives a path even when CheckControlsIni has not run; the name then has the standard spelling,
// without a search on disk.
std::string CMultiMachineMgr::ControlsIniFile() {
  if (m_strControlsIni.empty()) m_strControlsIni = GetDataFolder() + kControlsIni;
  return m_strControlsIni;
}

// Returns 0 when a machine was taken, -1 when none was chosen, -99 without Controls.ini and -100
// when no machine is found. The changed flag is 1 on the failures too, so callers look at the
// result first; it is 0 only when the dialog reports the machine already in use.
int CMultiMachineMgr::SelectMachine(int type, int* pChanged, bool autoPickSingle) {
  int scratch = 0;
  int& changed = pChanged != nullptr ? *pChanged : scratch;
  changed = 1;
  if (!m_bControlsIniFound) return -99;
  if (m_machines.empty() && ScanMachines(m_machines) == 0) return -100;

  const MachineIdent* taken = nullptr;
  // One record of the type is taken without asking; none or several lead to the dialog. With
  // records of types 4, 5 and 5, type 4 is picked directly and type 5 is asked for.
  if (autoPickSingle) {
    const MachineIdent* single = nullptr;
    bool several = false;
    for (const auto& record : m_machines) {
      if (record->m_nType != type) continue;
      if (single != nullptr) {
        several = true;
        break;
      }
      single = record.get();
    }
    if (!several) taken = single;
  }

  if (taken == nullptr) {
    if (build_ == Build::VeldSetup) {
      CDlgSelectMachineCfg dialog(CDlgSelectMachineCfg::Build::VeldSetup);
      if (dialog.Run(&m_machines, type) == vm::ui::kIdOk) taken = dialog.m_pSelected;
    } else {
      // The machine in use is looked up under the host's DefaultMachine type, which can differ
      // from the type being selected.
      const int inUseType =
          GetMachinesHost().GetProfileInt("Settings", "DefaultMachine", m_nAppControlType);
      std::string inUse = ReadControlsPath(inUseType);
      // Only text that starts with a dot is resolved. A path stored in full is used as written, so
      // it needs its final separator for the file name that is appended next.
      if (!inUse.empty() && inUse[0] == '.') inUse = ResolveStoredFolder(inUse);
      inUse += kCtlIdentIni;
      CDlgSelectMachineCfg dialog;
      if (dialog.Run(&m_machines, type, inUse.c_str(), inUseType) == vm::ui::kIdOk) {
        // OK on an empty list leaves m_pSelected null, which ends as -1 below.
        taken = dialog.m_pSelected;
        if (taken != nullptr && dialog.m_bSameMachine) changed = 0;
      }
    }
  }
  if (taken == nullptr) return -1;

  const std::string identPath = taken->m_strIdentPath;
  const int takenType = taken->m_nType;
  ApplyMachine(identPath, takenType);
  SetDefaultMachine(FolderOf(identPath), takenType);
  return 0;
}

// Returns 1 when startup can go on. Having no Controls.ini counts as success: just the type is
// kept, and GetMachineFolder then answers the data folder.
int CMultiMachineMgr::SelectStartupMachine(int type, bool askOnFailure) {
  if (!m_bControlsIniFound) {
    m_nControlType = type;
    return 1;
  }
  const std::string stored = ReadControlsPath(type);
  if (!stored.empty()) {
    m_strCurrentIdent = IdentPathOf(ResolveStoredFolder(stored));
    if (FileExists(m_strCurrentIdent)) return ApplyMachine(m_strCurrentIdent, type);
  }
  if (!askOnFailure) return 0;
  ShowOk(kMsgLastMachineMissing);
  int scratch = 0;
  const int result = SelectMachine(type, &scratch, false);
  // Only a scan that found nothing brings the second message; a cancelled dialog returns -1 and
  // adds none.
  if (result == -100) ShowOk(kMsgNoMachines);
  return result == 0 ? 1 : 0;
}

std::string CMultiMachineMgr::GetMachineFolder() const {
  if (m_bControlsIniFound && !m_strCurrentIdent.empty()) return FolderOf(m_strCurrentIdent);
  return GetDataFolder();
}

std::string CMultiMachineMgr::GetConfigINI() const {
  if (m_strCurrentIdent.empty()) return {};
  return vm::profile::GetProfileString(m_strCurrentIdent,
                                       TypeSection("ControlType%d", m_nControlType), "ConfigINI", "");
}

// Only a hit is cached. After a miss the result is null, and the next call goes through
// ScanMachines and the comparison again.
const MachineIdent* CMultiMachineMgr::FindCurrentMachine() {
  if (current_ != nullptr) return current_;
  ScanMachines(m_machines);
  for (const auto& record : m_machines) {
    if (record->m_nType == m_nControlType &&
        vm::sys::EqualsNoCase(record->m_strIdentPath, m_strCurrentIdent)) {
      current_ = record.get();
      break;
    }
  }
  return current_;
}

// The folder receives the stored text, perhaps still relative, with a final separator; only the
// existence test uses the resolved form. A result of 0 means no stored path or no identity file,
// and in the second case folder is filled all the same.
int CMultiMachineMgr::GetDefaultPath(std::string& folder, int type) {
  if (m_strControlsIni.empty()) m_strControlsIni = GetDataFolder() + kControlsIni;
  folder = ReadControlsPath(type);
  if (folder.empty()) return 0;
  folder = WithSeparator(folder);
  return FileExists(IdentPathOf(ResolveStoredFolder(folder))) ? 1 : 0;
}

namespace machines_detail {

// Takes the record off the list (freeing it).
void Forget(MachineIdentList& list, const MachineIdent* record) {
  // Records are matched by address, so a copy of a record removes nothing.
  list.erase(std::remove_if(list.begin(), list.end(), [record](const auto& held) { return held.get() == record; }),
             list.end());
}

}  // namespace machines_detail

// Deletes only the identity file: later scans pass the folder over, while its other files remain.
HRESULT CMultiMachineMgr::DisableMachine(const MachineIdent* record, std::string* failed) {
  if (record == nullptr) return E_FAIL;
  const fs::path ident(record->m_strIdentPath);
  std::error_code error;
  // The file may have come write-protected; deleting it is what disabling means.
  fs::permissions(ident, fs::perms::owner_write, fs::perm_options::add, error);
  // fs::remove returns false without an error when the file does not exist, so both results are
  // tested. A file already gone therefore counts as a failure and the record stays listed.
  if (!fs::remove(ident, error) || error) {
    if (failed != nullptr) *failed = ident.string();
    return E_FAIL;
  }
  Forget(m_machines, record);
  return 0;
}

HRESULT CMultiMachineMgr::EliminateMachine(const MachineIdent* record, std::string* failed) {
  if (record == nullptr) return E_FAIL;
  if (!DeleteFolderTree(FolderOf(record->m_strIdentPath), failed)) return E_FAIL;
  // The record is dropped only after the whole folder is deleted; its path was read before this
  // call frees it.
  Forget(m_machines, record);
  return 0;
}

// With data folder "/data/", ".\#Mill\a.cfg" becomes "/data/#Mill/a.cfg". Other text is returned
// untouched, backslashes included, which is why CompareDataPaths evens out the separators itself.
std::string CMultiMachineMgr::ExpandDataPath(const std::string& text) {
  if (text.size() < 2 || text[0] != '.' || !IsSeparator(text[1])) return text;
  std::string rest = text.substr(2);
  for (char& c : rest) {
    if (c == '\\') c = '/';
  }
  return GetDataFolder() + rest;
}

// Answers 0 for equal and 1 for different, not an ordering. Only the text is compared, so
// "/data/x/../y" and "/data/y" count as different.
int CMultiMachineMgr::CompareDataPaths(const std::string& a, const std::string& b) {
  std::string x = ExpandDataPath(a);
  std::string y = ExpandDataPath(b);
  for (std::string* text : {&x, &y}) {
    for (char& c : *text) {
      if (c == '\\') c = '/';
    }
  }
  return vm::sys::EqualsNoCase(x, y) ? 0 : 1;
}

// Gives "#Mill" for ".\#Mill\CtlIdent.ini" and, with data folder "/data/", also for
// "/data/#Mill/".
std::string CMultiMachineMgr::MachineFolderName(const std::string& path) {
  std::string rest;
  const std::string data = GetDataFolder();
  if (path.size() >= 2 && path[0] == '.' && IsSeparator(path[1])) {
    rest = path.substr(2);
  } else if (!data.empty() && StartsWithNoCase(path, data)) {
    rest = path.substr(data.size());
  } else {
    // Elsewhere: the folder named ("/m/#Mill/") or holding the file ("/m/#Mill/CtlIdent.ini").
    const std::string folder = FolderOf(path);
    const std::string trimmed = folder.empty() ? path : folder.substr(0, folder.size() - 1);
    const auto pos = trimmed.find_last_of("/\\");
    return pos == std::string::npos ? trimmed : trimmed.substr(pos + 1);
  }
  const auto end = rest.find_first_of("/\\");
  return end == std::string::npos ? rest : rest.substr(0, end);
}
