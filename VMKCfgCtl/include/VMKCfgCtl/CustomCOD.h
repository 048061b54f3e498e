#pragma once
// The component object that collects custom NC codes and writes "Custom.cod".
#include "VMKCfgCtl/CustomCodes.h"
#include "VMKCfgCtl/Interfaces.h"
#include "VMKCfgCtl/Module.h"
#include "VMKCfgCtl/ScriptFolders.h"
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
  // S_OK (ok -1) written; S_FALSE (ok -1) nothing to write, the file removed; E_FAIL (ok 0) not
  // written, E_ACCESSDENIED (ok 0) a file outside the script folders; a failure leaves the
  // library's error text as the error information.
  HRESULT WriteFile(BSTR file, VARIANT_BOOL* ok) override;

  CustomCodes& Codes() { return m_codes; }
  // The folders WriteFile may write in (an install script's); by default any.
  void SetScriptFolders(ScriptFolders folders) { m_folders = std::move(folders); }

 private:
  CustomCodes m_codes;
  ScriptFolders m_folders;
  vm::com::ModuleReference m_module{Module()};
};

}  // namespace vmkcfg
