#pragma once
// One machine option as described by its option file (".MOP").
#include <cstdint>
#include <string>

#include "VMKCfgCtl/StringTable.h"

namespace vmkcfg {

class CVMKOption {
 public:
  virtual ~CVMKOption() = default;

  // Names the option; FriendlyName and InternalName take the name until the file is parsed.
  int SetName(const std::string& name, int32_t enabled);
  // Parses m_strOptionFile; 0 when it cannot be read (nothing changes), else 1.
  int Load();
  // 1 when one of the option's groups equals `group` (case ignored), else 0.
  int InGroup(const std::string& group) const;
  // The script of a section of the option file (`Install` when none is named); 1 when found.
  int GetSectionScript(std::string& text, const std::string& section = "Install") const;

  std::string m_strName;
  int32_t m_bEnabled = 0;
  int32_t m_bInstalled = 0;
  std::string m_strOptionFile;
  std::string m_strFriendlyName;
  std::string m_strInternalName;
  std::string m_strHelpText;
  std::string m_strPlatform;
  std::string m_strOptDLL;
  std::string m_strOptFn;
  int32_t m_nFlags = 0;
  int32_t m_nLoadOrder = 50;
  CStringTable m_loadAfter;
  CStringTable m_requires;
  CStringTable m_requiredGroups;
  CStringTable m_groups;
  CStringTable m_files;
};

}  // namespace vmkcfg
