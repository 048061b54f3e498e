/*
 * Wraps one CVMKOption in a COM object, so that its fields can be reached through dispatch
 * properties while library code takes the whole CVMKOption by reference through IVMKOptionData.
 * The reference from Option() points into this object and is good only as long as the object
 * lives.
 */
#pragma once
// The component object that carries one parsed machine option.
#include "VMKCfgCtl/Interfaces.h"
#include "VMKCfgCtl/Module.h"
#include "VMKCfgCtl/VMKOption.h"
#include "platform/com/DispatchTable.h"

namespace vmkcfg {

class CVMKOptionObj final
    : public vm::com::ComObject<CVMKOptionObj, vm::com::DispatchImpl<CVMKOptionObj, IVMKOptionObj>, IVMKOptionData> {
 public:
  CVMKOptionObj() = default;
  static const vm::com::DispatchTable& GetDispatchTable();

  HRESULT get_Installed(LONG* pVal) override;
  HRESULT put_Installed(LONG newVal) override;
  HRESULT get_Enabled(LONG* pVal) override;
  HRESULT put_Enabled(LONG newVal) override;
  HRESULT get_Name(BSTR* pVal) override;
  HRESULT get_OptionFileName(BSTR* pVal) override;
  HRESULT get_LoadAfterCount(SHORT* pVal) override;
  HRESULT get_RequiresCount(SHORT* pVal) override;
  // CStringTable::GetAt answers null for an index outside 0 to count - 1, so a bad index has to be
  // caught before its text is copied.
  HRESULT get_LoadAfter(SHORT index, BSTR* pVal) override;
  HRESULT get_Requires(SHORT index, BSTR* pVal) override;
  HRESULT get_InstallScript(BSTR* pVal) override;
  HRESULT get_OptionDll(BSTR* pVal) override;
  HRESULT get_OptionDllFunctionName(BSTR* pVal) override;
  HRESULT get_Permanent(LONG* pVal) override;
  HRESULT get_AlwaysEnabled(LONG* pVal) override;
  HRESULT get_Flags(LONG* pVal) override;
  HRESULT get_FriendlyName(BSTR* pVal) override;
  HRESULT get_HelpText(BSTR* pVal) override;
  HRESULT get_Platform(BSTR* pVal) override;
  HRESULT get_RequiredGroupCount(INT* pVal) override;
  HRESULT get_RequiredGroup(INT index, BSTR* pVal) override;
  HRESULT get_GroupCount(LONG* pVal) override;
  HRESULT GetGroup(LONG index, BSTR* pVal) override;
  // CVMKOption::InGroup answers 1 or 0, whereas VARIANT_TRUE is -1, so the result needs
  // converting.
  HRESULT InGroup(BSTR group, VARIANT_BOOL* pVal) override;
  HRESULT get_OptionFilesCount(LONG* pVal) override;
  HRESULT GetOptionFile(LONG index, BSTR* pVal) override;
  HRESULT get_InternalName(BSTR* pVal) override;

  // IVMKOptionData
  CVMKOption& Option() override { return m_option; }

 private:
  CVMKOption m_option;
  vm::com::ModuleReference m_module{Module()};
};

}  // namespace vmkcfg
