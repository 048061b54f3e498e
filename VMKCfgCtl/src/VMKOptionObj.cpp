/*
 * Exposes one CVMKOption, held in m_option, as COM properties. The getters copy its fields out
 * through Out, and only the installed and enabled marks can be written. Lists are read as a count
 * plus an item by index, where an index out of range gives an empty text instead of an error.
 */
#include "VMKCfgCtl/VMKOptionObj.h"

#include "DispatchGlue.h"

namespace vmkcfg {

using glue::Out;
using glue::Text;

namespace vmkoptionobj_detail {

// Item `index` of the list; empty when out of range.
std::string Item(const CStringTable& table, long index) {
  // The range is checked before the cast so that a wide index can't be cut down to a valid one;
  // GetAt then checks it against the item count.
  const char* item = (index < 0 || index > 0x7FFFFFFF) ? nullptr : table.GetAt(static_cast<int>(index));
  // A std::string must not be built from a null pointer, so a missing item becomes "".
  return item != nullptr ? item : "";
}

}  // namespace vmkoptionobj_detail

using vmkoptionobj_detail::Item;

HRESULT CVMKOptionObj::get_Installed(LONG* pVal) { return Out(pVal, m_option.m_bInstalled); }
// Changes the mark in memory only; the option file is not written.
HRESULT CVMKOptionObj::put_Installed(LONG newVal) {
  m_option.m_bInstalled = newVal;
  return S_OK;
}
HRESULT CVMKOptionObj::get_Enabled(LONG* pVal) { return Out(pVal, m_option.m_bEnabled); }
HRESULT CVMKOptionObj::put_Enabled(LONG newVal) {
  m_option.m_bEnabled = newVal;
  return S_OK;
}
HRESULT CVMKOptionObj::get_Name(BSTR* pVal) { return Out(pVal, m_option.m_strName); }
HRESULT CVMKOptionObj::get_OptionFileName(BSTR* pVal) { return Out(pVal, m_option.m_strOptionFile); }
// Valid indexes for get_LoadAfter run from 0 to this count less one.
HRESULT CVMKOptionObj::get_LoadAfterCount(SHORT* pVal) { return Out(pVal, m_option.m_loadAfter.GetCount()); }
HRESULT CVMKOptionObj::get_RequiresCount(SHORT* pVal) { return Out(pVal, m_option.m_requires.GetCount()); }
HRESULT CVMKOptionObj::get_LoadAfter(SHORT index, BSTR* pVal) { return Out(pVal, Item(m_option.m_loadAfter, index)); }
HRESULT CVMKOptionObj::get_Requires(SHORT index, BSTR* pVal) { return Out(pVal, Item(m_option.m_requires, index)); }
// Reads the option file anew on each call, so later edits to the file show up. If the file can't
// be loaded or has no such section, the script is empty and the call doesn't fail for it.
HRESULT CVMKOptionObj::get_InstallScript(BSTR* pVal) {
  std::string script;
  m_option.GetSectionScript(script, "Install");
  return Out(pVal, script);
}
HRESULT CVMKOptionObj::get_OptionDll(BSTR* pVal) { return Out(pVal, m_option.m_strOptDLL); }
HRESULT CVMKOptionObj::get_OptionDllFunctionName(BSTR* pVal) { return Out(pVal, m_option.m_strOptFn); }
// Permanent is bit 4 and always enabled is bit 2 of the same flags word: flags 5 give 1 here and 0
// for get_AlwaysEnabled.
HRESULT CVMKOptionObj::get_Permanent(LONG* pVal) { return Out(pVal, (m_option.m_nFlags & 4) ? 1 : 0); }
HRESULT CVMKOptionObj::get_AlwaysEnabled(LONG* pVal) { return Out(pVal, (m_option.m_nFlags & 2) ? 1 : 0); }
HRESULT CVMKOptionObj::get_Flags(LONG* pVal) { return Out(pVal, m_option.m_nFlags); }
// Starts out equal to the name, but loading the option file replaces it, while get_Name keeps the
// name that was set.
HRESULT CVMKOptionObj::get_FriendlyName(BSTR* pVal) { return Out(pVal, m_option.m_strFriendlyName); }
HRESULT CVMKOptionObj::get_HelpText(BSTR* pVal) { return Out(pVal, m_option.m_strHelpText); }
HRESULT CVMKOptionObj::get_Platform(BSTR* pVal) { return Out(pVal, m_option.m_strPlatform); }
HRESULT CVMKOptionObj::get_RequiredGroupCount(INT* pVal) { return Out(pVal, m_option.m_requiredGroups.GetCount()); }
HRESULT CVMKOptionObj::get_RequiredGroup(INT index, BSTR* pVal) {
  return Out(pVal, Item(m_option.m_requiredGroups, index));
}
HRESULT CVMKOptionObj::get_GroupCount(LONG* pVal) { return Out(pVal, m_option.m_groups.GetCount()); }
HRESULT CVMKOptionObj::GetGroup(LONG index, BSTR* pVal) { return Out(pVal, Item(m_option.m_groups, index)); }
// Turns the 1 or 0 of CVMKOption::InGroup into the -1 or 0 that COM uses for a VARIANT_BOOL.
HRESULT CVMKOptionObj::InGroup(BSTR group, VARIANT_BOOL* pVal) {
  return Out(pVal, m_option.InGroup(Text(group)) ? VARIANT_TRUE : VARIANT_FALSE);
}
HRESULT CVMKOptionObj::get_OptionFilesCount(LONG* pVal) { return Out(pVal, m_option.m_files.GetCount()); }
HRESULT CVMKOptionObj::GetOptionFile(LONG index, BSTR* pVal) { return Out(pVal, Item(m_option.m_files, index)); }
HRESULT CVMKOptionObj::get_InternalName(BSTR* pVal) { return Out(pVal, m_option.m_strInternalName); }

}  // namespace vmkcfg
