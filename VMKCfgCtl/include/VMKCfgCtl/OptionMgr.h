#pragma once
// The option manager: a machine's base configuration (".bmc"), its option files, their order,
// the check and saving of the operator's selection, and the rebuild of the generated machine
// configuration by running the options' install scripts.
#include <cstdint>
#include <string>
#include <vector>

#include "VMKCfgCtl/Interfaces.h"
#include "VMKCfgCtl/MemINI.h"
#include "VMKCfgCtl/Module.h"
#include "VMKCfgCtl/VMKOptionObj.h"
#include "platform/com/DispatchTable.h"
#include "platform/com/ErrorInfo.h"

namespace vmkcfg {

// ProcessOptions' result when anything fails.
inline constexpr long kProcessFailed = 123;

class COptionMgr {
 public:
  // `owner` is offered to install scripts as the named item "Options".
  explicit COptionMgr(IOptionMgr* owner) : m_pOwner(owner) {}
  virtual ~COptionMgr() = default;
  COptionMgr(const COptionMgr&) = delete;
  COptionMgr& operator=(const COptionMgr&) = delete;

  // 1 when the base configuration was read, else 0.
  int LoadBaseConfig(const std::string& exeDir, const std::string& bmcFile);
  std::string LocateOptionFile(const std::string& fileName) const;
  int ScanAllFolders();
  void LoadOptionFiles(bool all);
  // 1 when the base configuration was read (and every option found and parsed), else 0.
  int LoadAllOptions(const std::string& exeDir, const std::string& bmcFile);
  // The options whose scripts run, in the order they run.
  std::vector<CVMKOptionObj*> OrderOptions();
  // The operator's messages, one a line; empty when the selection is valid.
  std::string Validate() const;
  // Whether anything changed; `saved` false when the file could not be written.
  bool SaveOptions(bool force, bool& saved);
  // The install script ProcessOptions runs, for the ordered options.
  std::string BuildScript(const std::vector<CVMKOptionObj*>& ordered) const;
  // 0 on success, kProcessFailed on any failure.
  long ProcessOptions(const std::string& outputFile);

  void SetPlatform(const std::string& platform);
  CVMKOptionObj* FindOption(const std::string& name) const;
  bool IsOptionEnabled(const std::string& internalName) const;

  std::string m_strBaseFile;
  CMemINI m_ini;
  std::vector<vm::com::ComPtr<CVMKOptionObj>> m_options;
  std::string m_strExeDir;
  std::string m_strBaseDir;
  std::string m_strExeOptionsDir;
  int32_t m_bSeparateBaseDir = 0;
  std::string m_strBaseOptionsDir;
  std::string m_strPlatform;
  int32_t m_bFilesLoaded = 0;
  int32_t m_nVersion = 256;
  IOptionMgr* m_pOwner = nullptr;

 private:
  bool m_bProcessing = false;  // a script asking its own manager to rebuild again is refused

  void ScanFolder(const std::string& folder, int& added);
  long ProcessOnce(const std::string& outputFile);
  bool RunScript(const std::string& script, const std::string& targetFile, bool simulate);
};

class COptMgr final
    : public vm::com::ComObject<COptMgr, vm::com::DispatchImpl<COptMgr, IOptionMgr>, ISupportErrorInfo> {
 public:
  COptMgr() : m_engine(this) {}
  static const vm::com::DispatchTable& GetDispatchTable();

  HRESULT LoadOptions(BSTR exeDir, BSTR baseFile, LONG* pSuccess) override;
  HRESULT ProcessOptions(BSTR outputFile, LONG hWnd, LONG* pResult) override;
  HRESULT LoadAllOptions(BSTR exeDir, BSTR baseFile, LONG* pSuccess) override;
  HRESULT get_OptionCount(SHORT* pVal) override;
  HRESULT get_Option(SHORT index, IUnknown** ppOption) override;
  HRESULT SaveOptions(LONG bForce) override;
  HRESULT LoadUninstalledOptions() override;
  HRESULT FindOption(BSTR name, IUnknown** ppOption) override;
  HRESULT get_Platform(BSTR* pVal) override;
  HRESULT put_Platform(BSTR newVal) override;
  HRESULT ValidateOptionSelection(BSTR* errors, VARIANT_BOOL* valid) override;
  HRESULT get_ConfigINI(IDispatch** ppIni) override;
  HRESULT IsOptionValidForPlatform(IUnknown* option, VARIANT_BOOL* pVal) override;
  HRESULT LocateOptionFile(BSTR fileName, BSTR* pPath) override;
  HRESULT get_Version(LONG* pVal) override;
  HRESULT isOptionEnabled(BSTR internalName, VARIANT_BOOL* pVal) override;

  HRESULT InterfaceSupportsErrorInfo(REFIID riid) override;

  COptionMgr& Engine() { return m_engine; }

 private:
  COptionMgr m_engine;
  vm::com::ModuleReference m_module{Module()};
};

}  // namespace vmkcfg
