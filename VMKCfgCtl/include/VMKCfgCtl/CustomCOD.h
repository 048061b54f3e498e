#pragma once
// The component object that collects custom NC codes and writes "Custom.cod".
#include "VMKCfgCtl/CustomCodes.h"
#include "VMKCfgCtl/Interfaces.h"
#include "VMKCfgCtl/Module.h"
#include "platform/com/DispatchTable.h"

namespace vmkcfg {

class CCustomCOD final : public vm::com::ComObject<CCustomCOD, vm::com::DispatchImpl<CCustomCOD, ICustomCOD>> {
 public:
  CCustomCOD() = default;
  static const vm::com::DispatchTable& GetDispatchTable();

  HRESULT get_CommentChars(BSTR* pVal) override;
  HRESULT put_CommentChars(BSTR newVal) override;
  HRESULT AddEntry(BSTR codeChar, BSTR entry) override;
  HRESULT AddMacroEntry(BSTR codeChar, BSTR entry, BSTR macro) override;
  // S_OK (ok -1) written; S_FALSE (ok -1) nothing to write, the file removed; E_FAIL (ok 0).
  HRESULT WriteFile(BSTR file, VARIANT_BOOL* ok) override;

  CustomCodes& Codes() { return m_codes; }

 private:
  CustomCodes m_codes;
  vm::com::ModuleReference m_module{Module()};
};

}  // namespace vmkcfg
