#include "VMKCfgCtl/VMKOption.h"

#include "VMKCfgCtl/IniText.h"
#include "VMKCfgCtl/MemINI.h"

namespace vmkcfg {

namespace vmkoption_detail {

const INIValue* Lookup(const CMemINI& doc, const char* section, const char* key) {
  const INISection* s = doc.FindSection(section);
  return s == nullptr ? nullptr : s->FindValue(key);
}

// A single value of the file, trimmed; empty when missing.
std::string Single(const CMemINI& doc, const char* section, const char* key) {
  const INIValue* v = Lookup(doc, section, key);
  return v == nullptr ? std::string() : TrimBlanks(v->m_strValue);
}

// A list value: trimmed as a whole and cut at every comma; a missing value leaves the list
// as it was, an empty one empties it.
void List(const CMemINI& doc, const char* section, const char* key, CStringTable& table) {
  const INIValue* v = Lookup(doc, section, key);
  if (v == nullptr) return;
  const std::string text = TrimBlanks(v->m_strValue);
  if (text.empty()) {
    table.Clear();
    return;
  }
  table.SetString(text + ",", ',');
}

}  // namespace vmkoption_detail

int CVMKOption::SetName(const std::string& name, int32_t enabled) {
  m_strName = name;
  m_bEnabled = enabled;
  m_strFriendlyName = name;
  m_strInternalName = name;
  return 1;
}

int CVMKOption::Load() {
  CMemINI doc;
  if (!doc.Load(m_strOptionFile)) return 0;
  using vmkoption_detail::List;
  using vmkoption_detail::Single;

  m_strFriendlyName = Single(doc, "Info", "FriendlyName");
  m_strInternalName = Single(doc, "Info", "InternalName");
  if (m_strInternalName.empty()) m_strInternalName = m_strFriendlyName;
  m_strPlatform = Single(doc, "Info", "Platform");
  m_strOptDLL = Single(doc, "Info", "OptDLL");
  m_strOptFn = Single(doc, "Info", "OptFn");
  m_strHelpText = Single(doc, "Info", "HelpText");
  // Flags take C's "%i" form; the bit pattern of the digits is kept.
  m_nFlags = ParseDWordAuto(Single(doc, "Info", "Flags"));
  const std::string order = Single(doc, "Info", "LoadOrder");
  if (!order.empty()) m_nLoadOrder = ParseDecimalPrefix(order);
  List(doc, "Info", "Group", m_groups);
  List(doc, "Info", "Files", m_files);
  List(doc, "Dependencies", "LoadAfter", m_loadAfter);
  List(doc, "Dependencies", "Requires", m_requires);
  List(doc, "Dependencies", "RequiredGroups", m_requiredGroups);
  return 1;
}

int CVMKOption::InGroup(const std::string& group) const {
  for (int i = 0; i < m_groups.GetCount(); ++i) {
    if (EqualNoCase(m_groups.GetAt(i), group)) return 1;
  }
  return 0;
}

int CVMKOption::GetSectionScript(std::string& text, const std::string& section) const {
  return ReadFileSectionScript(m_strOptionFile, text, section.empty() ? std::string("Install") : section);
}

}  // namespace vmkcfg
