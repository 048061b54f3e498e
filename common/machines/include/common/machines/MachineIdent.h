#pragma once
// One machine configuration: a machine folder's "CtlIdent.ini" declares, per control type, that
// the folder holds a configuration for it. A folder with several types yields several records
// with the same path.
#include <memory>
#include <string>
#include <vector>

struct MachineIdent {
  int m_nType = 0;                 // control type n of section "ControlType%d"
  std::string m_strDescription;    // its `Description`
  std::string m_strIdentPath;      // full path of the folder's "CtlIdent.ini"
};

using MachineIdentList = std::vector<std::unique_ptr<MachineIdent>>;

// The number of control types a "CtlIdent.ini" may name (0 to 5).
inline constexpr int kMachineControlTypes = 6;
