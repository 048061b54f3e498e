/*
 * Holds the list of options and keeps it in step with the "Options" section of the base
 * configuration. LoadBaseConfig comes first: it fills the document and the folder members that
 * LocateOptionFile and the folder scans depend on. Option files are read later by LoadOptionFiles,
 * and OrderOptions and Validate then work on the flags, load order and groups of the loaded
 * options. SaveOptions carries the installed and enabled flags back into the document and writes
 * it.
 */
#include "VMKCfgCtl/OptionMgr.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "VMKCfgCtl/FileText.h"
#include "VMKCfgCtl/INIAccess.h"
#include "platform/sys/Files.h"

namespace fs = std::filesystem;

namespace vmkcfg {

namespace optionmgr_detail {

bool SameNoCase(const std::string& a, const std::string& b) { return vm::sys::EqualsNoCase(a, b); }

// A folder exists when its status can be read and it is a directory; the name is looked up
// without regard to case. Returns the folder as found ("" when it does not exist).
std::string ExistingFolder(const std::string& path) {
  const fs::path resolved = vm::sys::ResolveNoCase(path);
  std::error_code ec;
  if (!fs::is_directory(resolved, ec)) return {};
  return resolved.string();
}

// The file as found (without regard to case), or "" when its status cannot be read.
std::string ExistingFile(const std::string& path) {
  const fs::path resolved = vm::sys::ResolveNoCase(path);
  std::error_code ec;
  if (!fs::exists(resolved, ec)) return {};
  return resolved.string();
}

std::string WithSlash(std::string dir) {
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}

// Any non-zero leading number is true: "1", "2" and "-1" are, while "0", "yes" and an empty text
// are not.
bool Truth(const std::string& text) { return std::strtol(text.c_str(), nullptr, 10) != 0; }

}  // namespace optionmgr_detail

using optionmgr_detail::SameNoCase;

int COptionMgr::LoadBaseConfig(const std::string& exeDir, const std::string& bmcFile) {
  using namespace optionmgr_detail;
  m_strBaseFile = bmcFile;
  if (!m_ini.Load(bmcFile)) return 0;

  if (const INIValue* v = LiveValue(m_ini, "Options", "Version")) {
    // Base 0 lets the prefix choose the notation, so "0x10" reads as 16 and "010" as 8. A zero or
    // unreadable version leaves m_nVersion as it was.
    const unsigned long version = std::strtoul(v->m_strValue.c_str(), nullptr, 0);
    if (version != 0) m_nVersion = static_cast<int32_t>(version);
  }

  m_strExeDir = WithSlash(exeDir);
  const size_t slash = bmcFile.rfind('/');
  // The slash is kept so that file names can be appended directly: "/cfg/base.bmc" gives "/cfg/".
  // A bare file name gives an empty folder, which means the working directory.
  m_strBaseDir = slash == std::string::npos ? std::string() : bmcFile.substr(0, slash + 1);
  // When both folders are the same, the base folder is left out of searches and scans so it is not
  // visited twice.
  m_bSeparateBaseDir = SameNoCase(m_strExeDir, m_strBaseDir) ? 0 : 1;
  m_strBaseOptionsDir.clear();
  if (m_bSeparateBaseDir) {
    const std::string found = ExistingFolder(m_strBaseDir + "Options");
    if (!found.empty()) m_strBaseOptionsDir = WithSlash(found);
  }
  m_strExeOptionsDir.clear();
  {
    const std::string found = ExistingFolder(m_strExeDir + "Options");
    if (!found.empty()) m_strExeOptionsDir = WithSlash(found);
  }
  // Lets LoadOptionFiles run again for the newly read configuration.
  m_bFilesLoaded = 0;

  // The listed options. `Version` and `Rebuild` live in the same section but are settings of
  // the base configuration, not options.
  const INISection* section = LiveSection(m_ini, "Options");
  // A configuration without the section still counts as loaded; it merely lists no options.
  if (section == nullptr) return 1;
  for (const auto& value : section->m_values) {
    if (value->m_bComment || value->m_nState == kStateDeleted) continue;
    const std::string& name = value->m_strName;
    if (SameNoCase(name, "Version") || SameNoCase(name, "Rebuild")) continue;
    auto option = vm::com::MakeObject<CVMKOptionObj>();
    option->Option().SetName(name, Truth(value->m_strValue) ? 1 : 0);
    // LocateOptionFile returns a path even when it finds nothing, so the existence check around it
    // is what detects a missing file.
    const std::string file = ExistingFile(LocateOptionFile(name + ".mop"));
    if (file.empty()) continue;  // no option file: the option is not listed
    option->Option().m_strOptionFile = file;
    option->Option().m_bInstalled = 1;
    m_options.push_back(std::move(option));
  }
  return 1;
}

// The first existing candidate wins, in this order: the base folder, its Options folder, the
// Options folder of exeDir, then exeDir itself. The first two take part only when the base folder
// is separate. The last candidate is always present, so the fallback return has an element to use.
std::string COptionMgr::LocateOptionFile(const std::string& fileName) const {
  std::vector<std::string> candidates;
  if (m_bSeparateBaseDir) {
    candidates.push_back(m_strBaseDir + fileName);
    if (!m_strBaseOptionsDir.empty()) candidates.push_back(m_strBaseOptionsDir + fileName);
  }
  if (!m_strExeOptionsDir.empty()) candidates.push_back(m_strExeOptionsDir + fileName);
  candidates.push_back(m_strExeDir + fileName);
  for (const std::string& candidate : candidates) {
    const std::string found = optionmgr_detail::ExistingFile(candidate);
    if (!found.empty()) return found;
  }
  return candidates.back();
}

void COptionMgr::ScanFolder(const std::string& folder, int& added) {
  const fs::path where = folder.empty() ? fs::path(".") : fs::path(folder);
  for (const fs::path& entry : vm::sys::FindFilesNoCase(where, "*.MOP")) {
    std::error_code ec;
    if (fs::is_directory(entry, ec)) continue;
    const std::string name = entry.stem().string();
    // The name is the key, ignoring case, so a listed option or one found in an earlier folder is
    // not added twice.
    if (FindOption(name) != nullptr) continue;
    // The path comes from the common search order and not from the scanned entry, so a file of the
    // same name in a preferred folder is the one used.
    const std::string file = optionmgr_detail::ExistingFile(LocateOptionFile(name + ".mop"));
    if (file.empty()) continue;
    auto option = vm::com::MakeObject<CVMKOptionObj>();
    option->Option().SetName(name, 0);
    option->Option().m_strOptionFile = file;
    // A scanned option is known but not installed until something sets the flag.
    option->Option().m_bInstalled = 0;
    m_options.push_back(std::move(option));
    ++added;
  }
}

int COptionMgr::ScanAllFolders() {
  int added = 0;
  if (m_bSeparateBaseDir) {
    ScanFolder(m_strBaseDir, added);
    if (!m_strBaseOptionsDir.empty()) ScanFolder(m_strBaseOptionsDir, added);
  }
  if (!m_strExeOptionsDir.empty()) ScanFolder(m_strExeOptionsDir, added);
  ScanFolder(m_strExeDir, added);
  return added;
}

// Runs once per LoadBaseConfig, and that first call decides which files are read. After a call
// with all false, disabled options stay unread even if a later call passes true.
void COptionMgr::LoadOptionFiles(bool all) {
  if (m_bFilesLoaded) return;
  m_bFilesLoaded = 1;
  for (auto& option : m_options) {
    if (all || option->Option().m_bEnabled) option->Option().Load();
  }
}

int COptionMgr::LoadAllOptions(const std::string& exeDir, const std::string& bmcFile) {
  if (!LoadBaseConfig(exeDir, bmcFile)) return 0;
  // The scan has to precede the loading, or the options it finds would stay unread.
  ScanAllFolders();
  LoadOptionFiles(true);
  for (auto& option : m_options) {
    // Group membership is tested only after the files are loaded. The first installed match in
    // list order names the platform; with no match, m_strPlatform keeps its value.
    if (option->Option().m_bInstalled && option->Option().InGroup("Platform")) {
      m_strPlatform = option->Option().m_strName;
      break;
    }
  }
  return 1;
}

// The pointer is borrowed from the list, so a caller that keeps it must take its own reference.
CVMKOptionObj* COptionMgr::FindOption(const std::string& name) const {
  for (const auto& option : m_options) {
    if (SameNoCase(option->Option().m_strName, name)) return option.Get();
  }
  return nullptr;
}

std::vector<CVMKOptionObj*> COptionMgr::OrderOptions() {
  LoadOptionFiles(false);
  std::vector<CVMKOptionObj*> list;
  for (const auto& option : m_options) {
    const CVMKOption& o = option->Option();
    if (!o.m_bInstalled || !o.m_bEnabled) continue;
    // Inserts before the first option with a greater load order, so equal orders keep their list
    // sequence: A with 10, B with 5 and C with 10 become B, A, C.
    auto at = std::find_if(list.begin(), list.end(),
                           [&](CVMKOptionObj* taken) { return taken->Option().m_nLoadOrder > o.m_nLoadOrder; });
    list.insert(at, option.Get());
  }

  // LoadAfter: move an option behind a later option it names. A cycle ends at the pass limit.
  const size_t n = list.size();
  // Three options allow at most 9 passes, each of at most 12 visits. Setting limit to 0 further
  // down stops the outer loop after the current pass.
  size_t limit = n * n;
  for (size_t pass = 0; pass < limit; ++pass) {
    bool changed = false;
    // Options naming each other move round for ever within one pass: a pass that visits more
    // than this many options ends the ordering with the order it reached.
    const size_t visitLimit = n * (n + 1);
    size_t visits = 0;
    size_t i = 0;
    while (i < list.size()) {
      if (++visits > visitLimit) {
        limit = 0;
        break;
      }
      CVMKOptionObj* p = list[i];
      // The successor is remembered before any move, because moving p shifts positions; the walk
      // then resumes wherever that successor stands.
      CVMKOptionObj* next = i + 1 < list.size() ? list[i + 1] : nullptr;
      const CVMKOption& po = p->Option();
      for (int a = 0; a < po.m_loadAfter.GetCount(); ++a) {
        const char* raw = po.m_loadAfter.GetAt(a);
        const std::string name = raw ? raw : "";
        if (SameNoCase(name, po.m_strName)) {
          limit = 0;  // ends the ordering after this pass
          break;
        }
        // Looked up again for each name, since the previous name may already have moved p.
        const size_t at = static_cast<size_t>(std::find(list.begin(), list.end(), p) - list.begin());
        size_t q = list.size();
        for (size_t j = at + 1; j < list.size(); ++j) {
          if (SameNoCase(list[j]->Option().m_strName, name)) {
            q = j;
            break;
          }
        }
        // The named option is either already in front of p or not among the enabled ones, so there
        // is nothing to do.
        if (q == list.size()) continue;
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(at));
        // In A, P, B, Q with at 1 and q 3, erasing P leaves A, B, Q, and inserting at 3 gives A,
        // B, Q, P.
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(q), p);  // right behind q (q moved down by one)
        changed = true;
      }
      if (next == nullptr) break;
      i = static_cast<size_t>(std::find(list.begin(), list.end(), next) - list.begin());
    }
    if (!changed) break;
  }
  return list;
}

// Returns one message line for each unmet group requirement of an installed option, or an empty
// text when there are none. Options of the current platform alone can offer or satisfy a group.
std::string COptionMgr::Validate() const {
  std::string errors;
  for (const auto& r : m_options) {
    const CVMKOption& ro = r->Option();
    if (!ro.m_bInstalled) continue;
    for (int g = 0; g < ro.m_requiredGroups.GetCount(); ++g) {
      const char* raw = ro.m_requiredGroups.GetAt(g);
      const std::string group = raw ? raw : "";
      bool offered = false, satisfied = false;
      for (const auto& s : m_options) {
        const CVMKOption& so = s->Option();
        if (!SameNoCase(so.m_strPlatform, m_strPlatform) || !so.InGroup(group)) continue;
        offered = true;
        if (so.m_bInstalled && so.m_bEnabled) satisfied = true;
      }
      // A group that no option of this platform offers is not reported, since the user could not
      // fulfil it.
      if (!offered || satisfied) continue;
      if (!errors.empty()) errors += '\n';
      // The first letter picks the article: a group "Axis" gives "an 'Axis'", a group "Drive"
      // gives "a 'Drive'".
      const char first = group.empty() ? '\0' : static_cast<char>(std::toupper(static_cast<unsigned char>(group[0])));
      const bool vowel = first == 'A' || first == 'E' || first == 'I' || first == 'O' || first == 'U';
      errors += std::string("You must install and enable ") + (vowel ? "an" : "a") + " '" + group + "' Option.";
    }
  }
  return errors;
}

// The return value tells whether an entry changed, while saved tells whether writing succeeded;
// saved is also true when no write was needed.
bool COptionMgr::SaveOptions(bool force, bool& saved) {
  using optionmgr_detail::Truth;
  bool changed = false;
  INISection* section = m_ini.FindSection("Options");
  for (const auto& option : m_options) {
    const CVMKOption& o = option->Option();
    INIValue* value = section ? section->FindValue(o.m_strName) : nullptr;
    if (!o.m_bInstalled) {
      if (value != nullptr && value->m_nState != kStateDeleted) {
        // The entry is only marked, so it stays in memory and is left out of the written text.
        value->m_nState = kStateDeleted;
        changed = true;
      }
      continue;
    }
    const bool enabled = o.m_bEnabled != 0;
    const char* text = enabled ? "1" : "0";
    if (value != nullptr) {
      // Compares meaning and not text, so an enabled option written as "2" is left untouched.
      if (Truth(value->m_strValue) != enabled) {
        value->m_strValue = text;
        if (value->m_nState != kStateDeleted) value->m_nState = kStateChanged;
        changed = true;
      }
      continue;
    }
    // A base configuration without the section gets one.
    if (section == nullptr) section = SectionForWrite(m_ini, "Options");
    WriteValue(*section, o.m_strName, text, kStateChanged);
    changed = true;
  }
  saved = true;
  if (changed || force) saved = m_ini.Save(m_strBaseFile) == 1;
  return changed;
}

void COptionMgr::SetPlatform(const std::string& platform) {
  if (SameNoCase(platform, m_strPlatform)) return;
  m_strPlatform = platform;
  // Switching platform uninstalls every option, then installs and enables just the one named like
  // the platform. The others must be installed again before SaveOptions, which would otherwise
  // mark their entries deleted. Setting the current platform again returns early and keeps the
  // selection.
  for (auto& option : m_options) option->Option().m_bInstalled = 0;
  for (auto& option : m_options) {
    if (SameNoCase(option->Option().m_strName, platform)) {
      option->Option().m_bInstalled = 1;
      option->Option().m_bEnabled = 1;
    }
  }
}

// Matches the internal name, unlike FindOption, which goes by m_strName; several options may share
// one, and a single installed and enabled match is enough.
bool COptionMgr::IsOptionEnabled(const std::string& internalName) const {
  for (const auto& option : m_options) {
    const CVMKOption& o = option->Option();
    if (o.m_bInstalled && o.m_bEnabled && SameNoCase(o.m_strInternalName, internalName)) return true;
  }
  return false;
}

}  // namespace vmkcfg
