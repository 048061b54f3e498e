/*
 * Carries COM calls on the INI objects over to the C++ INI code: Text turns BSTR arguments into
 * strings, m_ctl or section_ops does the work, and Out hands the result back through the caller's
 * pointer. LoadINI and SaveINI ask m_folders about the path before touching the file. FindSection
 * hands out a CINISectionObj that works on the same document, so an edit made through one object
 * is seen through the other. Late-bound calls enter through Invoke, which fills in the optional
 * default of GetString before the dispatch table is used.
 */
#include "VMKCfgCtl/VeldINICtl.h"

#include <cerrno>

#include "DispatchGlue.h"
#include "VMKCfgCtl/FileText.h"
#include "VMKCfgCtl/LibraryMessage.h"

namespace vmkcfg {

using glue::Out;
using glue::Text;

namespace veldinictl_detail {

// The text of an optional default: empty when none was given.
std::string DefaultText(const VARIANT& v) {
  // A caller may pass a variable by reference, so the links are followed to the value itself; a
  // link with a null pointer ends the walk.
  const VARIANT* p = &v;
  while (p->vt == (VT_BYREF | VT_VARIANT) && p->pvarVal != nullptr) p = p->pvarVal;
  // Every VT_ERROR counts as left out, not only the DISP_E_PARAMNOTFOUND marker that Invoke puts
  // in.
  if (p->vt == VT_EMPTY || p->vt == VT_NULL || p->vt == VT_ERROR) return {};
  vm::com::Variant text;
  // Numbers become text here, so a default of 7 gives "7". A value that has no text form gives an
  // empty default instead of failing the call.
  if (FAILED(VariantChangeType(&text, p, 0, VT_BSTR))) return {};
  return std::string(vm::com::BstrView(text.bstrVal));
}

}  // namespace veldinictl_detail

HRESULT CVeldINICtl::GetString(BSTR section, BSTR valueName, VARIANT defaultValue, BSTR* pVal) {
  return Out(pVal, m_ctl.GetString(Text(section), Text(valueName), veldinictl_detail::DefaultText(defaultValue)));
}

HRESULT CVeldINICtl::LoadINI(BSTR file, INT* pResult) {
  const std::string path = Text(file);
  // A refused path is an error with its own message, while a file that cannot be opened is
  // reported as result 0 with S_OK. The result is zeroed first, so a caller that looks only at it
  // sees a failure too.
  if (!m_folders.Allows(path)) {
    if (pResult != nullptr) *pResult = 0;
    return vm::com::ReportError(E_ACCESSDENIED, IVeldINICtl::kIid, "VMKCfgCtl.VeldINICtl", ReadErrorText(path, EACCES));
  }
  return Out(pResult, m_ctl.LoadINI(path));
}

HRESULT CVeldINICtl::SaveINI(BSTR file, INT* pResult) {
  const std::string path = Text(file);
  // Same order as in LoadINI: the check precedes any write, and EACCES selects the wording of the
  // message.
  if (!m_folders.Allows(path)) {
    if (pResult != nullptr) *pResult = 0;
    return vm::com::ReportError(E_ACCESSDENIED, IVeldINICtl::kIid, "VMKCfgCtl.VeldINICtl", WriteErrorText(path, EACCES));
  }
  return Out(pResult, m_ctl.SaveINI(path));
}

HRESULT CVeldINICtl::get_Section(BSTR* pVal) { return Out(pVal, m_ctl.Section()); }

HRESULT CVeldINICtl::put_Section(BSTR newVal) {
  m_ctl.SetSection(Text(newVal));
  return S_OK;
}

HRESULT CVeldINICtl::AddValue(BSTR section, BSTR valueName, BSTR text) {
  m_ctl.AddValue(Text(section), Text(valueName), Text(text));
  return S_OK;
}

HRESULT CVeldINICtl::SetValue(BSTR valueName, BSTR text) {
  // The missing section is shown to the user but not returned: the caller gets S_OK although
  // nothing was stored.
  if (!m_ctl.SetValue(Text(valueName), Text(text))) ShowLibraryMessage("Error: No current section");
  return S_OK;
}

HRESULT CVeldINICtl::ValueExists(BSTR section, BSTR valueName, INT* pResult) {
  return Out(pResult, m_ctl.ValueExists(Text(section), Text(valueName)));
}

HRESULT CVeldINICtl::SectionValueExists(BSTR valueName, INT* pResult) {
  return Out(pResult, m_ctl.SectionValueExists(Text(valueName)));
}

HRESULT CVeldINICtl::GetSectionValue(BSTR valueName, BSTR* pVal) {
  return Out(pVal, m_ctl.GetSectionValue(Text(valueName)));
}

HRESULT CVeldINICtl::GetValue(BSTR section, BSTR valueName, BSTR* pVal) {
  return Out(pVal, m_ctl.GetValue(Text(section), Text(valueName)));
}

HRESULT CVeldINICtl::DeleteSection(BSTR section) {
  m_ctl.DeleteSection(Text(section));
  return S_OK;
}

HRESULT CVeldINICtl::DeleteValue(BSTR section, BSTR valueName) {
  m_ctl.DeleteValue(Text(section), Text(valueName));
  return S_OK;
}

HRESULT CVeldINICtl::DeleteSectionValue(BSTR valueName) {
  m_ctl.DeleteSectionValue(Text(valueName));
  return S_OK;
}

HRESULT CVeldINICtl::FindSection(BSTR name, IDispatch** ppSection) {
  if (ppSection == nullptr) return E_POINTER;
  // An unknown name still gives a usable section, so a caller can find "Axis" in an empty document
  // and write to it.
  INISection* section = m_ctl.FindSection(Text(name));
  // The section is a plain pointer into this object's document. Passing GetUnknown() lets the
  // section object keep the document's owner alive after the caller has released it. Detach then
  // gives the reference to the caller.
  auto obj = vm::com::MakeObject<CINISectionObj>(section, GetUnknown());
  *ppSection = static_cast<IINISectionObj*>(obj.Detach());
  return S_OK;
}

HRESULT CVeldINICtl::MergeSection(BSTR sourceSection, BSTR targetSection) {
  // This fails when no source file was set. A section that is absent from the source still counts
  // as success.
  return m_ctl.MergeSection(Text(sourceSection), Text(targetSection)) ? S_OK : E_FAIL;
}

HRESULT CVeldINICtl::SetSourceINIFile(BSTR file) {
  m_ctl.SetSourceINIFile(Text(file));
  return S_OK;
}

HRESULT CVeldINICtl::GetLong(BSTR section, BSTR valueName, LONG defaultValue, LONG* pVal) {
  return Out(pVal, m_ctl.GetLong(Text(section), Text(valueName), defaultValue));
}

HRESULT CVeldINICtl::GetDWord(BSTR section, BSTR valueName, LONG defaultValue, LONG* pVal) {
  return Out(pVal, m_ctl.GetDWord(Text(section), Text(valueName), defaultValue));
}

HRESULT CVeldINICtl::GetReal(BSTR section, BSTR valueName, DOUBLE defaultValue, DOUBLE* pVal) {
  return Out(pVal, m_ctl.GetReal(Text(section), Text(valueName), defaultValue));
}

HRESULT CVeldINICtl::SetLong(BSTR section, BSTR valueName, LONG value) {
  m_ctl.SetLong(Text(section), Text(valueName), value);
  return S_OK;
}

HRESULT CVeldINICtl::SetDWord(BSTR section, BSTR valueName, LONG value) {
  // The value is kept as hexadecimal text, 255 as 0xff, and a negative LONG survives the trip:
  // -100 reads back as -100 through GetDWord.
  m_ctl.SetDWord(Text(section), Text(valueName), value);
  return S_OK;
}

HRESULT CVeldINICtl::SetReal(BSTR section, BSTR valueName, DOUBLE value) {
  m_ctl.SetReal(Text(section), Text(valueName), value);
  return S_OK;
}

HRESULT CVeldINICtl::GetBool(BSTR section, BSTR valueName, VARIANT_BOOL defaultValue, VARIANT_BOOL* pVal) {
  // Truth is expressed as VARIANT_BOOL, so a stored 2 comes back as -1, and the default is passed
  // in the same form.
  return Out(pVal, m_ctl.GetBool(Text(section), Text(valueName), defaultValue));
}

HRESULT CVeldINICtl::SetBool(BSTR section, BSTR valueName, VARIANT_BOOL value) {
  m_ctl.SetBool(Text(section), Text(valueName), value);
  return S_OK;
}

HRESULT CVeldINICtl::Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                            EXCEPINFO* excepInfo, UINT* argErr) {
  using Base = vm::com::DispatchImpl<CVeldINICtl, IVeldINICtl>;
  // Must stay equal to the identifier of GetString in the dispatch table, or the optional default
  // stops working.
  constexpr DISPID kGetString = 3;
  // Only a call with exactly two unnamed arguments is rewritten; everything else goes to the base
  // unchanged.
  if (id != kGetString || params == nullptr || params->cArgs != 2 || params->cNamedArgs != 0) {
    return Base::Invoke(id, riid, lcid, flags, params, result, excepInfo, argErr);
  }
  // The default left out: pass the standard "missing argument" marker in its place
  // (arguments run from the last to the first).
  VARIANT args[3];
  VariantInit(&args[0]);
  args[0].vt = VT_ERROR;
  args[0].scode = DISP_E_PARAMNOTFOUND;
  // These are plain copies whose contents still belong to the caller, so they must not be cleared
  // here. For GetString("Out", "none") the caller's array is {"none", "Out"} and the new one is
  // {missing, "none", "Out"}.
  args[1] = params->rgvarg[0];
  args[2] = params->rgvarg[1];
  DISPPARAMS full{args, nullptr, 3, 0};
  const HRESULT hr = Base::Invoke(id, riid, lcid, flags, &full, result, excepInfo, argErr);
  // The base counts positions in the longer array. A bad value name is reported at 1 there but
  // sits at 0 in the caller's array; position 0 is the added marker and has no counterpart.
  if (argErr != nullptr && hr == DISP_E_TYPEMISMATCH && *argErr > 0) --*argErr;
  return hr;
}

HRESULT CVeldINICtl::InterfaceSupportsErrorInfo(REFIID riid) {
  // Matches the interface that ReportError is given above, so clients know the error text belongs
  // to it.
  return IsEqualIID(riid, IVeldINICtl::kIid) ? S_OK : S_FALSE;
}

// ---- INISectionObj ----------------------------------------------------------------------

HRESULT CINISectionObj::Add(BSTR name, BSTR text) {
  // An object created without a section has a null pointer; each member tests it, here or through
  // Add, before using the section.
  if (m_pSection == nullptr) return E_FAIL;
  section_ops::Add(*m_pSection, Text(name), Text(text));
  return S_OK;
}

HRESULT CINISectionObj::Delete(BSTR name) {
  if (m_pSection == nullptr) return E_FAIL;
  section_ops::Delete(*m_pSection, Text(name));
  return S_OK;
}

HRESULT CINISectionObj::GetValue(BSTR name, BSTR* pVal) {
  if (m_pSection == nullptr) return E_FAIL;
  return Out(pVal, section_ops::GetValue(*m_pSection, Text(name)));
}

HRESULT CINISectionObj::GetLong(BSTR name, LONG* pVal) {
  if (m_pSection == nullptr) return E_FAIL;
  // There is no default to pass: a missing value reads as 0.
  return Out(pVal, section_ops::GetLong(*m_pSection, Text(name)));
}

HRESULT CINISectionObj::GetReal(BSTR name, DOUBLE* pVal) {
  if (m_pSection == nullptr) return E_FAIL;
  return Out(pVal, section_ops::GetReal(*m_pSection, Text(name)));
}

HRESULT CINISectionObj::SetLong(BSTR name, LONG value) {
  if (m_pSection == nullptr) return E_FAIL;
  // Numbers are stored as text through the same Add as strings, so an existing value is replaced
  // and a deleted one comes back to life.
  section_ops::Add(*m_pSection, Text(name), FormatLong(value));
  return S_OK;
}

HRESULT CINISectionObj::SetReal(BSTR name, DOUBLE value) {
  if (m_pSection == nullptr) return E_FAIL;
  // The text has six decimals: 0.5 is stored as 0.500000.
  section_ops::Add(*m_pSection, Text(name), FormatReal(value));
  return S_OK;
}

HRESULT CINISectionObj::SetString(BSTR name, BSTR text) { return Add(name, text); }

}  // namespace vmkcfg
