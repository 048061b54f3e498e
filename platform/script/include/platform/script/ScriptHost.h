#pragma once
// The script host the option manager runs install scripts with: it starts the install-script
// engine, offers it the named items, parses and runs script text, and shows script errors as
// "Error '<description>'\nOn Line <line>". One host serves one script run.
//
// Limits of a script run: a string is at most kMaxScriptStringBytes (64 MiB) long; a statement
// that would make a longer one raises "Out of string space" (14) at its line, and a statement
// whose memory runs out raises "Out of memory" (7) at its line.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/script/ActiveScript.h"

namespace vm::script {

inline constexpr std::size_t kMaxScriptStringBytes = 64u * 1024u * 1024u;

class CScriptHost : public IActiveScriptSite, public IActiveScriptSiteWindow, public IActiveScriptSiteMessage {
 public:
  // Shows a message to the operator with an OK button.
  using MessageFn = std::function<void(const std::string& text)>;

  // Without a message function, messages go to the standard error stream.
  explicit CScriptHost(MessageFn showMessage = {});
  virtual ~CScriptHost();
  CScriptHost(const CScriptHost&) = delete;
  CScriptHost& operator=(const CScriptHost&) = delete;

  // Creates the engine and hands it this site. The arguments are not used.
  HRESULT Start(void* instance = nullptr, void* window = nullptr);
  // Offers the object to scripts under the name (visible; its members as global names when asked).
  HRESULT AddScriptItem(LPCOLESTR name, IUnknown* object, bool globalMembers = false);
  // Starts the engine: text parsed from now on runs at once.
  HRESULT Run();
  // Parses and runs the text; a script error has been shown when this fails.
  HRESULT Execute(LPCOLESTR text);
  // The step budget of one Execute (the engine's default otherwise).
  HRESULT SetStepLimit(ULONGLONG steps);
  // Names where a line (counted from 1) of the text executed next came from; a script error's
  // message then says it below its line number. Empty text: nothing is added.
  using LinePlaceFn = std::function<std::string(unsigned long line)>;
  void SetLinePlace(LinePlaceFn place) { m_linePlace = std::move(place); }

  // ---- IUnknown (shared by the site and the window part; the owner deletes the host)
  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;

  // ---- IActiveScriptSite
  HRESULT GetLCID(LCID* plcid) override;
  HRESULT GetItemInfo(LPCOLESTR pstrName, DWORD dwReturnMask, IUnknown** ppiunkItem, ITypeInfo** ppti) override;
  HRESULT GetDocVersionString(BSTR* pbstrVersion) override;
  HRESULT OnScriptTerminate(const VARIANT* pvarResult, const EXCEPINFO* pexcepinfo) override;
  HRESULT OnStateChange(SCRIPTSTATE ssScriptState) override;
  HRESULT OnScriptError(IActiveScriptError* pscripterror) override;
  HRESULT OnEnterScript() override;
  HRESULT OnLeaveScript() override;

  // ---- IActiveScriptSiteWindow
  HRESULT GetWindow(void** phwnd) override;
  HRESULT EnableModeless(BOOL fEnable) override;

  // ---- IActiveScriptSiteMessage: a script's MsgBox is shown and answered with its first button.
  HRESULT ShowMessage(LPCOLESTR pstrText, LPCOLESTR pstrTitle, LONG lButtons, LONG* plResult) override;

 private:
  struct NamedItem {
    std::string name;
    IDispatch* dispatch;
  };

  void Show(const std::string& text) const;

  IActiveScript* m_pEngine = nullptr;
  IActiveScriptParse* m_pParser = nullptr;
  ULONG m_nRef = 0;
  std::vector<NamedItem> m_namedItems;
  void* m_hWnd = nullptr;
  MessageFn m_showMessage;
  LinePlaceFn m_linePlace;
};

}  // namespace vm::script
