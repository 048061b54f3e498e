#pragma once
// The script host interfaces: a host offers named objects to a script engine through its site,
// has the engine parse and run script text, and learns of script errors with their line.

#include "platform/com/Dispatch.h"
#include "platform/com/Unknown.h"

enum SCRIPTSTATE : int {
  SCRIPTSTATE_UNINITIALIZED = 0,
  SCRIPTSTATE_INITIALIZED = 5,
  SCRIPTSTATE_STARTED = 1,
  SCRIPTSTATE_CONNECTED = 2,
  SCRIPTSTATE_DISCONNECTED = 3,
  SCRIPTSTATE_CLOSED = 4,
};

// AddNamedItem flags.
inline constexpr DWORD SCRIPTITEM_ISVISIBLE = 0x00000002;
inline constexpr DWORD SCRIPTITEM_ISSOURCE = 0x00000004;
inline constexpr DWORD SCRIPTITEM_GLOBALMEMBERS = 0x00000008;
inline constexpr DWORD SCRIPTITEM_ISPERSISTENT = 0x00000040;
inline constexpr DWORD SCRIPTITEM_CODEONLY = 0x00000200;
inline constexpr DWORD SCRIPTITEM_NOCODE = 0x00000400;

// GetItemInfo masks.
inline constexpr DWORD SCRIPTINFO_IUNKNOWN = 0x00000001;
inline constexpr DWORD SCRIPTINFO_ITYPEINFO = 0x00000002;

// ParseScriptText flags.
inline constexpr DWORD SCRIPTTEXT_ISVISIBLE = 0x00000002;
inline constexpr DWORD SCRIPTTEXT_ISEXPRESSION = 0x00000020;
inline constexpr DWORD SCRIPTTEXT_ISPERSISTENT = 0x00000040;

// The engine's result after it has reported an error to the site's OnScriptError.
inline constexpr HRESULT SCRIPT_E_REPORTED = VM_COM_HR(0x80020101);

// One script error: what happened (description, source, code) and where (line, column, text).
struct IActiveScriptError : IUnknown {
  static constexpr IID kIid = vm::com::MakeGuid("5E7B1C20-3F41-4D8A-9C2E-6A1D0B7F4E01");
  using InterfaceBase = IUnknown;

  virtual HRESULT GetExceptionInfo(EXCEPINFO* pexcepinfo) = 0;
  // The line counts from the starting line the host passed to ParseScriptText (0-based).
  virtual HRESULT GetSourcePosition(DWORD* pdwSourceContext, ULONG* pulLineNumber, LONG* plCharacterPosition) = 0;
  virtual HRESULT GetSourceLineText(BSTR* pbstrSourceLine) = 0;

 protected:
  ~IActiveScriptError() = default;
};

// The host side: named items, state notifications and error reports.
struct IActiveScriptSite : IUnknown {
  static constexpr IID kIid = vm::com::MakeGuid("5E7B1C20-3F41-4D8A-9C2E-6A1D0B7F4E02");
  using InterfaceBase = IUnknown;

  virtual HRESULT GetLCID(LCID* plcid) = 0;
  virtual HRESULT GetItemInfo(LPCOLESTR pstrName, DWORD dwReturnMask, IUnknown** ppiunkItem, ITypeInfo** ppti) = 0;
  virtual HRESULT GetDocVersionString(BSTR* pbstrVersion) = 0;
  virtual HRESULT OnScriptTerminate(const VARIANT* pvarResult, const EXCEPINFO* pexcepinfo) = 0;
  virtual HRESULT OnStateChange(SCRIPTSTATE ssScriptState) = 0;
  virtual HRESULT OnScriptError(IActiveScriptError* pscripterror) = 0;
  virtual HRESULT OnEnterScript() = 0;
  virtual HRESULT OnLeaveScript() = 0;

 protected:
  ~IActiveScriptSite() = default;
};

// The window side of a host: the window dialogs of the script are owned by. A window is an
// opaque handle here.
struct IActiveScriptSiteWindow : IUnknown {
  static constexpr IID kIid = vm::com::MakeGuid("5E7B1C20-3F41-4D8A-9C2E-6A1D0B7F4E03");
  using InterfaceBase = IUnknown;

  virtual HRESULT GetWindow(void** phwnd) = 0;
  virtual HRESULT EnableModeless(BOOL fEnable) = 0;

 protected:
  ~IActiveScriptSiteWindow() = default;
};

// Shows a script's MsgBox text for the host (a host without it gets the default answer, OK).
struct IActiveScriptSiteMessage : IUnknown {
  static constexpr IID kIid = vm::com::MakeGuid("5E7B1C20-3F41-4D8A-9C2E-6A1D0B7F4E04");
  using InterfaceBase = IUnknown;

  virtual HRESULT ShowMessage(LPCOLESTR pstrText, LPCOLESTR pstrTitle, LONG lButtons, LONG* plResult) = 0;

 protected:
  ~IActiveScriptSiteMessage() = default;
};

// The engine: its site, its state, its named items.
struct IActiveScript : IUnknown {
  static constexpr IID kIid = vm::com::MakeGuid("5E7B1C20-3F41-4D8A-9C2E-6A1D0B7F4E05");
  using InterfaceBase = IUnknown;

  virtual HRESULT SetScriptSite(IActiveScriptSite* pass) = 0;
  virtual HRESULT GetScriptSite(REFIID riid, void** ppvObject) = 0;
  virtual HRESULT SetScriptState(SCRIPTSTATE ss) = 0;
  virtual HRESULT GetScriptState(SCRIPTSTATE* pssState) = 0;
  virtual HRESULT Close() = 0;
  virtual HRESULT AddNamedItem(LPCOLESTR pstrName, DWORD dwFlags) = 0;

 protected:
  ~IActiveScript() = default;
};

// Parsing script text into the engine.
struct IActiveScriptParse : IUnknown {
  static constexpr IID kIid = vm::com::MakeGuid("5E7B1C20-3F41-4D8A-9C2E-6A1D0B7F4E06");
  using InterfaceBase = IUnknown;

  virtual HRESULT InitNew() = 0;
  virtual HRESULT ParseScriptText(LPCOLESTR pstrCode, LPCOLESTR pstrItemName, IUnknown* punkContext,
                                  LPCOLESTR pstrDelimiter, DWORD dwSourceContextCookie, ULONG ulStartingLineNumber,
                                  DWORD dwFlags, VARIANT* pvarResult, EXCEPINFO* pexcepinfo) = 0;

 protected:
  ~IActiveScriptParse() = default;
};

// The engine's limits: the step budget of one ParseScriptText.
struct IActiveScriptLimits : IUnknown {
  static constexpr IID kIid = vm::com::MakeGuid("5E7B1C20-3F41-4D8A-9C2E-6A1D0B7F4E07");
  using InterfaceBase = IUnknown;

  virtual HRESULT SetStepLimit(ULONGLONG ullSteps) = 0;

 protected:
  ~IActiveScriptLimits() = default;
};

inline constexpr IID IID_IActiveScript = IActiveScript::kIid;
inline constexpr IID IID_IActiveScriptParse = IActiveScriptParse::kIid;
inline constexpr IID IID_IActiveScriptSite = IActiveScriptSite::kIid;
inline constexpr IID IID_IActiveScriptSiteWindow = IActiveScriptSiteWindow::kIid;
inline constexpr IID IID_IActiveScriptError = IActiveScriptError::kIid;

namespace vm::script {

// The class identifier the install-script engine is created by.
inline constexpr CLSID CLSID_InstallScriptEngine = vm::com::MakeGuid("{B54F3741-5B07-11cf-A4B0-00AA004A55E8}");

// Creates the engine of that class in process, asking it for riid. REGDB_E_CLASSNOTREG for any
// other class.
HRESULT CreateScriptEngine(REFCLSID clsid, REFIID riid, void** ppv);

// The most statements and loop turns one ParseScriptText runs by default before it stops with an
// error, so a runaway script cannot hang its host.
inline constexpr ULONGLONG kDefaultStepLimit = 5'000'000;

}  // namespace vm::script
