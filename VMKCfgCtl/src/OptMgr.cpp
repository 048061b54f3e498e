// The option manager's component object: a thin layer over its engine.
#include "DispatchGlue.h"
#include "VMKCfgCtl/OptionMgr.h"
#include "VMKCfgCtl/VeldINICtl.h"
#include "platform/sys/Files.h"

namespace vmkcfg {

using glue::Out;
using glue::Text;

namespace optmgr_detail {

// Passes an option to a COM caller with its own reference, which the caller must release. A
// missing option is not an error: the result is S_FALSE with a null pointer, so callers must look
// at the pointer and not only test for failure.
HRESULT HandOut(CVMKOptionObj* option, IUnknown** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (option == nullptr) return S_FALSE;
  *out = option->GetUnknown();
  (*out)->AddRef();
  return S_OK;
}

}  // namespace optmgr_detail

HRESULT COptMgr::LoadOptions(BSTR exeDir, BSTR baseFile, LONG* pSuccess) {
  // The engine's 0 or 1 travels through pSuccess, so a file that does not load is reported there.
  return Out(pSuccess, m_engine.LoadBaseConfig(Text(exeDir), Text(baseFile)));
}

// The window handle is accepted for the interface's sake and not used.
HRESULT COptMgr::ProcessOptions(BSTR outputFile, LONG /*hWnd*/, LONG* pResult) {
  return Out(pResult, m_engine.ProcessOptions(Text(outputFile)));
}

HRESULT COptMgr::LoadAllOptions(BSTR exeDir, BSTR baseFile, LONG* pSuccess) {
  return Out(pSuccess, m_engine.LoadAllOptions(Text(exeDir), Text(baseFile)));
}

HRESULT COptMgr::get_OptionCount(SHORT* pVal) { return Out(pVal, m_engine.m_options.size()); }

// The index counts from 0 in the engine's list order: options listed in the base configuration
// come first, then those found by a later folder scan. An index outside the list gives
// E_INVALIDARG with the output already null.
HRESULT COptMgr::get_Option(SHORT index, IUnknown** ppOption) {
  if (ppOption == nullptr) return E_POINTER;
  *ppOption = nullptr;
  if (index < 0 || static_cast<size_t>(index) >= m_engine.m_options.size()) return E_INVALIDARG;
  return optmgr_detail::HandOut(m_engine.m_options[index].Get(), ppOption);
}

// Distinguishes three outcomes: an error with text when writing fails, S_OK when some option entry
// changed, and S_FALSE when none did. With bForce set the file is written even in the S_FALSE
// case.
HRESULT COptMgr::SaveOptions(LONG bForce) {
  bool saved = true;
  const bool changed = m_engine.SaveOptions(bForce != 0, saved);
  if (!saved) {
    return vm::com::ReportError(E_FAIL, IOptionMgr::kIid, "VMKCfgCtl.OptionMgr",
                                "The base configuration could not be saved: " + m_engine.m_strBaseFile);
  }
  return changed ? S_OK : S_FALSE;
}

HRESULT COptMgr::LoadUninstalledOptions() {
  m_engine.ScanAllFolders();
  return S_OK;
}

HRESULT COptMgr::FindOption(BSTR name, IUnknown** ppOption) {
  return optmgr_detail::HandOut(m_engine.FindOption(Text(name)), ppOption);
}

HRESULT COptMgr::get_Platform(BSTR* pVal) { return Out(pVal, m_engine.m_strPlatform); }

HRESULT COptMgr::put_Platform(BSTR newVal) {
  m_engine.SetPlatform(Text(newVal));
  return S_OK;
}

// Both outputs are checked before the engine runs, so neither is filled alone when a pointer is
// null. An empty message text is what counts as valid.
HRESULT COptMgr::ValidateOptionSelection(BSTR* errors, VARIANT_BOOL* valid) {
  if (errors == nullptr || valid == nullptr) return E_POINTER;
  const std::string text = m_engine.Validate();
  *valid = text.empty() ? VARIANT_TRUE : VARIANT_FALSE;
  return Out(errors, text);
}

HRESULT COptMgr::get_ConfigINI(IDispatch** ppIni) {
  if (ppIni == nullptr) return E_POINTER;
  auto ini = vm::com::MakeObject<CVeldINICtl>();
  if (!ini) return E_FAIL;
  // The new object works directly on the engine's own document, so edits made through it are seen
  // by the engine and written by its next save.
  ini->AttachINI(&m_engine.m_ini, false);
  // Without this reference the caller could release the manager and be left with an object
  // pointing into a destroyed document.
  ini->KeepAlive(GetUnknown());  // the document is the manager's
  *ppIni = static_cast<IVeldINICtl*>(ini.Get());
  (*ppIni)->AddRef();
  return S_OK;
}

// Accepts only objects that answer for IVMKOptionData, since the platform is read from the option
// behind that interface; others give E_INVALIDARG. The comparison ignores case.
HRESULT COptMgr::IsOptionValidForPlatform(IUnknown* option, VARIANT_BOOL* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = VARIANT_FALSE;
  vm::com::ComPtr<IVMKOptionData> data;
  if (option == nullptr || FAILED(option->QueryInterface(IVMKOptionData::kIid, data.ReleaseAndGetVoidAddress())) ||
      !data) {
    return E_INVALIDARG;
  }
  *pVal = vm::sys::EqualsNoCase(data->Option().m_strPlatform, m_engine.m_strPlatform) ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

// A returned path does not prove that the file exists: when the search fails, the engine returns
// the last place it tried.
HRESULT COptMgr::LocateOptionFile(BSTR fileName, BSTR* pPath) {
  return Out(pPath, m_engine.LocateOptionFile(Text(fileName)));
}

HRESULT COptMgr::get_Version(LONG* pVal) { return Out(pVal, m_engine.m_nVersion); }

HRESULT COptMgr::isOptionEnabled(BSTR internalName, VARIANT_BOOL* pVal) {
  return Out(pVal, m_engine.IsOptionEnabled(Text(internalName)) ? VARIANT_TRUE : VARIANT_FALSE);
}

HRESULT COptMgr::InterfaceSupportsErrorInfo(REFIID riid) {
  return IsEqualIID(riid, IOptionMgr::kIid) ? S_OK : S_FALSE;
}

// Builds the table for late-bound calls once and shares it between all instances. Scripts reach
// members by these names and numbers, so existing entries must keep both. BindDualRetval is used
// where the method's last parameter is the call's result, and BindDual where there is no result to
// return.
const vm::com::DispatchTable& COptMgr::GetDispatchTable() {
  using vm::com::BindDual;
  using vm::com::BindDualRetval;
  using vm::com::DispKind;
  using C = COptMgr;
  constexpr VARTYPE L = VT_I4, S = VT_BSTR;
  static const vm::com::DispatchTable table({
      {"LoadOptions", 1, DispKind::Method, {S, S}, L, BindDualRetval<&C::LoadOptions>()},
      {"ProcessOptions", 2, DispKind::Method, {S, L}, L, BindDualRetval<&C::ProcessOptions>()},
      {"LoadAllOptions", 3, DispKind::Method, {S, S}, L, BindDualRetval<&C::LoadAllOptions>()},
      {"OptionCount", 4, DispKind::Property, {}, VT_I2, BindDualRetval<&C::get_OptionCount>()},
      {"Option", 5, DispKind::Property, {VT_I2}, VT_UNKNOWN, BindDualRetval<&C::get_Option>()},
      {"SaveOptions", 6, DispKind::Method, {L}, VT_EMPTY, BindDual<&C::SaveOptions>()},
      {"LoadUninstalledOptions", 7, DispKind::Method, {}, VT_EMPTY, BindDual<&C::LoadUninstalledOptions>()},
      {"FindOption", 9, DispKind::Method, {S}, VT_UNKNOWN, BindDualRetval<&C::FindOption>()},
      {"Platform", 10, DispKind::Property, {}, S, BindDualRetval<&C::get_Platform>(), BindDual<&C::put_Platform>()},
      // Both results by reference; the start values of the output slots are replaced.
      {"ValidateOptionSelection", 11, DispKind::Method, {S | VT_BYREF, VT_BOOL | VT_BYREF}, VT_EMPTY,
       [](void* o, vm::com::DispatchArgs& a) {
         // Local variables take the results first, so the caller's slots are not touched until the
         // call's result has been checked.
         BSTR errors = nullptr;
         VARIANT_BOOL valid = VARIANT_FALSE;
         glue::Check(static_cast<C*>(o)->ValidateOptionSelection(&errors, &valid));
         VARIANT& text = a.Arg(0);
         // Releases whatever the caller had put in the slot before it is overwritten.
         VariantClear(&text);
         text.vt = VT_BSTR;
         // The string now belongs to the caller's VARIANT, so it must not be freed here.
         text.bstrVal = errors;
         VARIANT& ok = a.Arg(1);
         VariantClear(&ok);
         ok.vt = VT_BOOL;
         // Zeroes the full eight bytes first, because boolVal covers only two of them and the rest
         // would keep old data.
         ok.llVal = 0;
         ok.boolVal = valid;
       }},
      {"ConfigINI", 12, DispKind::Property, {}, VT_DISPATCH, BindDualRetval<&C::get_ConfigINI>()},
      {"IsOptionValidForPlatform", 13, DispKind::Method, {VT_UNKNOWN}, VT_BOOL,
       BindDualRetval<&C::IsOptionValidForPlatform>()},
      {"LocateOptionFile", 14, DispKind::Method, {S}, S, BindDualRetval<&C::LocateOptionFile>()},
      {"Version", 15, DispKind::Property, {}, L, BindDualRetval<&C::get_Version>()},
      {"isOptionEnabled", 16, DispKind::Method, {S}, VT_BOOL, BindDualRetval<&C::isOptionEnabled>()},
  });
  return table;
}

}  // namespace vmkcfg
