#pragma once
// INI objects: a whole document (VeldINICtl) and a view on one of its sections (INISectionObj).
#include "VMKCfgCtl/INIAccess.h"
#include "VMKCfgCtl/Interfaces.h"
#include "VMKCfgCtl/Module.h"
#include "VMKCfgCtl/ScriptFolders.h"
#include "platform/com/DispatchTable.h"
#include "platform/com/ErrorInfo.h"

namespace vmkcfg {

class CVeldINICtl final
    : public vm::com::ComObject<CVeldINICtl, vm::com::DispatchImpl<CVeldINICtl, IVeldINICtl>, ISupportErrorInfo,
                                IVeldINIDocument> {
 public:
  CVeldINICtl() = default;
  static const vm::com::DispatchTable& GetDispatchTable();

  // IVeldINICtl
  HRESULT GetString(BSTR section, BSTR valueName, VARIANT defaultValue, BSTR* pVal) override;
  HRESULT LoadINI(BSTR file, INT* pResult) override;
  HRESULT SaveINI(BSTR file, INT* pResult) override;
  HRESULT get_Section(BSTR* pVal) override;
  HRESULT put_Section(BSTR newVal) override;
  HRESULT AddValue(BSTR section, BSTR valueName, BSTR text) override;
  HRESULT SetValue(BSTR valueName, BSTR text) override;
  HRESULT ValueExists(BSTR section, BSTR valueName, INT* pResult) override;
  HRESULT SectionValueExists(BSTR valueName, INT* pResult) override;
  HRESULT GetSectionValue(BSTR valueName, BSTR* pVal) override;
  HRESULT GetValue(BSTR section, BSTR valueName, BSTR* pVal) override;
  HRESULT DeleteSection(BSTR section) override;
  HRESULT DeleteValue(BSTR section, BSTR valueName) override;
  HRESULT DeleteSectionValue(BSTR valueName) override;
  HRESULT FindSection(BSTR name, IDispatch** ppSection) override;
  HRESULT MergeSection(BSTR sourceSection, BSTR targetSection) override;
  HRESULT SetSourceINIFile(BSTR file) override;
  HRESULT GetLong(BSTR section, BSTR valueName, LONG defaultValue, LONG* pVal) override;
  HRESULT GetDWord(BSTR section, BSTR valueName, LONG defaultValue, LONG* pVal) override;
  HRESULT GetReal(BSTR section, BSTR valueName, DOUBLE defaultValue, DOUBLE* pVal) override;
  HRESULT SetLong(BSTR section, BSTR valueName, LONG value) override;
  HRESULT SetDWord(BSTR section, BSTR valueName, LONG value) override;
  HRESULT SetReal(BSTR section, BSTR valueName, DOUBLE value) override;
  HRESULT GetBool(BSTR section, BSTR valueName, VARIANT_BOOL defaultValue, VARIANT_BOOL* pVal) override;
  HRESULT SetBool(BSTR section, BSTR valueName, VARIANT_BOOL value) override;

  // IDispatch: GetString may be called without its default.
  HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excepInfo, UINT* argErr) override;

  // ISupportErrorInfo: S_OK for IVeldINICtl only.
  HRESULT InterfaceSupportsErrorInfo(REFIID riid) override;

  // IVeldINIDocument
  void AttachINI(CMemINI* doc, bool owns) override { m_ctl.AttachINI(doc, owns); }
  CMemINI& Document() override { return m_ctl.Document(); }

  VeldINIControl& Control() { return m_ctl; }
  // The folders LoadINI and SaveINI may read and write in (an install script's); by default any.
  // A file outside them fails with E_ACCESSDENIED and the library's error text.
  void SetScriptFolders(ScriptFolders folders) { m_folders = std::move(folders); }
  // Keeps `owner` (the object whose document is attached) alive as long as this object.
  void KeepAlive(IUnknown* owner) { m_owner = owner; }

 private:
  VeldINIControl m_ctl;
  ScriptFolders m_folders;
  vm::com::ComPtr<IUnknown> m_owner;
  vm::com::ModuleReference m_module{Module()};
};

class CINISectionObj final
    : public vm::com::ComObject<CINISectionObj, vm::com::DispatchImpl<CINISectionObj, IINISectionObj>> {
 public:
  CINISectionObj() = default;
  // Shows `section`; `owner` (the object whose document holds it) is kept alive meanwhile.
  CINISectionObj(INISection* section, IUnknown* owner) : m_pSection(section), m_owner(owner) {}
  static const vm::com::DispatchTable& GetDispatchTable();

  HRESULT Add(BSTR name, BSTR text) override;
  HRESULT Delete(BSTR name) override;
  HRESULT GetValue(BSTR name, BSTR* pVal) override;
  HRESULT GetLong(BSTR name, LONG* pVal) override;
  HRESULT GetReal(BSTR name, DOUBLE* pVal) override;
  HRESULT SetLong(BSTR name, LONG value) override;
  HRESULT SetReal(BSTR name, DOUBLE value) override;
  HRESULT SetString(BSTR name, BSTR text) override;

  INISection* Section() const { return m_pSection; }

 private:
  INISection* m_pSection = nullptr;
  vm::com::ComPtr<IUnknown> m_owner;
  vm::com::ModuleReference m_module{Module()};
};

}  // namespace vmkcfg
