/*
 * Owns a script engine and serves as its site. Start has to come first: it creates the engine,
 * fetches its parser, hands the host over as site and initializes the parser; without it the other
 * entry points return E_UNEXPECTED. Execute passes text to the parser, which queues it until Run
 * starts the engine and executes it immediately after that. During a run the engine calls back for
 * named objects, errors and message boxes, and both errors and messages end in Show.
 */
#include "platform/script/ScriptHost.h"

#include <cstdio>

#include "Lexer.h"

namespace vm::script {

namespace {
constexpr const char* kEngineClass = "{B54F3741-5B07-11cf-A4B0-00AA004A55E8}";
constexpr const char* kNoEngineText =
    "Creating the ActiveX Scripting engine failed.  Scripting engine is probably not correctly registered or "
    "CLSID incorrect.";
constexpr const char* kNoParserText = "ActiveX Scripting engine does not support IActiveScriptParse";
}  // namespace

CScriptHost::CScriptHost(MessageFn showMessage) : m_showMessage(std::move(showMessage)) {}

// The engine is closed while the host and its items are still whole, because Close calls back into
// the site and drops the objects the script was using. The item references go last.
CScriptHost::~CScriptHost() {
  if (m_pParser) m_pParser->Release();
  m_pParser = nullptr;
  if (m_pEngine) {
    m_pEngine->Close();
    m_pEngine->Release();
    m_pEngine = nullptr;
  }
  for (auto& item : m_namedItems) item.dispatch->Release();
  m_namedItems.clear();
}

void CScriptHost::Show(const std::string& text) const {
  if (m_showMessage) {
    m_showMessage(text);
    return;
  }
  std::fprintf(stderr, "%s\n", text.c_str());
}

// A failure after the engine exists leaves m_pEngine set for the destructor to close, so a second
// Start returns E_UNEXPECTED.
HRESULT CScriptHost::Start(void*, void*) {
  if (m_pEngine) return E_UNEXPECTED;
  CLSID clsid{};
  HRESULT hr = CLSIDFromString(kEngineClass, &clsid);
  if (SUCCEEDED(hr)) hr = CreateScriptEngine(clsid, IID_IActiveScript, reinterpret_cast<void**>(&m_pEngine));
  if (FAILED(hr) || !m_pEngine) {
    m_pEngine = nullptr;
    Show(kNoEngineText);
    return E_FAIL;
  }
  hr = m_pEngine->QueryInterface(IID_IActiveScriptParse, reinterpret_cast<void**>(&m_pParser));
  if (FAILED(hr) || !m_pParser) {
    m_pParser = nullptr;
    Show(std::string(kNoEngineText) + kNoParserText);
    return FAILED(hr) ? hr : E_NOINTERFACE;
  }
  // With the site set first, InitNew can announce the INITIALIZED state to it.
  hr = m_pEngine->SetScriptSite(static_cast<IActiveScriptSite*>(this));
  if (FAILED(hr)) return hr;
  return m_pParser->InitNew();
}

HRESULT CScriptHost::AddScriptItem(LPCOLESTR name, IUnknown* object, bool globalMembers) {
  if (!name || !object) return E_INVALIDARG;
  if (!m_pEngine) return E_UNEXPECTED;
  IDispatch* dispatch = nullptr;
  HRESULT hr = object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch));
  if (FAILED(hr) || !dispatch) return FAILED(hr) ? hr : E_NOINTERFACE;
  // The list takes over the reference that QueryInterface added and holds it until the destructor,
  // even if the engine refuses the name. This engine does refuse global members, with E_NOTIMPL.
  m_namedItems.push_back({name, dispatch});
  DWORD flags = SCRIPTITEM_ISVISIBLE;
  if (globalMembers) flags |= SCRIPTITEM_GLOBALMEMBERS;
  return m_pEngine->AddNamedItem(name, flags);
}

// Executes the text queued so far, and returns the last failure among those programs.
HRESULT CScriptHost::Run() {
  if (!m_pEngine) return E_UNEXPECTED;
  return m_pEngine->SetScriptState(SCRIPTSTATE_STARTED);
}

// Lines count from 0, and no exception record is passed, so the details of an error arrive through
// OnScriptError while the caller sees just the result code.
HRESULT CScriptHost::Execute(LPCOLESTR text) {
  if (!m_pParser) return E_UNEXPECTED;
  return m_pParser->ParseScriptText(text, nullptr, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
}

HRESULT CScriptHost::SetStepLimit(ULONGLONG steps) {
  if (!m_pEngine) return E_UNEXPECTED;
  IActiveScriptLimits* limits = nullptr;
  HRESULT hr = m_pEngine->QueryInterface(IActiveScriptLimits::kIid, reinterpret_cast<void**>(&limits));
  if (FAILED(hr) || !limits) return E_NOINTERFACE;
  hr = limits->SetStepLimit(steps);
  limits->Release();
  return hr;
}

HRESULT CScriptHost::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // Each interface is a separate base with its own pointer, hence the casts. IUnknown always maps
  // to the same base, since COM compares that pointer to tell objects apart.
  if (riid == IID_IUnknown || riid == IID_IActiveScriptSite) {
    *ppv = static_cast<IActiveScriptSite*>(this);
  } else if (riid == IID_IActiveScriptSiteWindow) {
    *ppv = static_cast<IActiveScriptSiteWindow*>(this);
  } else if (riid == IActiveScriptSiteMessage::kIid) {
    *ppv = static_cast<IActiveScriptSiteMessage*>(this);
  } else {
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

ULONG CScriptHost::AddRef() { return ++m_nRef; }
// Never deletes the host: its lifetime belongs to whoever created it, and the count stops at 0.
ULONG CScriptHost::Release() { return m_nRef > 0 ? --m_nRef : 0; }

HRESULT CScriptHost::GetLCID(LCID*) { return E_NOTIMPL; }

HRESULT CScriptHost::GetItemInfo(LPCOLESTR name, DWORD mask, IUnknown** unk, ITypeInfo** typeInfo) {
  // Requested outputs are cleared before any check, so a caller that ignores an early failure
  // finds null and not a stale pointer.
  if ((mask & SCRIPTINFO_IUNKNOWN) && unk) *unk = nullptr;
  if ((mask & SCRIPTINFO_ITYPEINFO) && typeInfo) *typeInfo = nullptr;
  if (!name) return E_INVALIDARG;
  const NamedItem* found = nullptr;
  for (const auto& item : m_namedItems) {
    if (detail::NameEquals(item.name, name)) {
      found = &item;
      break;
    }
  }
  if (!found) return TYPE_E_ELEMENTNOTFOUND;
  if ((mask & SCRIPTINFO_IUNKNOWN) && !unk) return E_INVALIDARG;
  if ((mask & SCRIPTINFO_ITYPEINFO) && !typeInfo) return E_INVALIDARG;
  if (mask & SCRIPTINFO_ITYPEINFO) {
    const HRESULT hr = found->dispatch->GetTypeInfo(0, LOCALE_USER_DEFAULT, typeInfo);
    if (FAILED(hr)) return hr;
  }
  if (mask & SCRIPTINFO_IUNKNOWN) {
    const HRESULT hr = found->dispatch->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(unk));
    if (FAILED(hr)) {
      if (typeInfo && *typeInfo) {
        (*typeInfo)->Release();
        *typeInfo = nullptr;
      }
      return hr;
    }
  }
  return S_OK;
}

HRESULT CScriptHost::GetDocVersionString(BSTR*) { return E_NOTIMPL; }
HRESULT CScriptHost::OnScriptTerminate(const VARIANT*, const EXCEPINFO*) { return S_OK; }
HRESULT CScriptHost::OnStateChange(SCRIPTSTATE) { return S_OK; }

HRESULT CScriptHost::OnScriptError(IActiveScriptError* error) {
  if (!error) return E_POINTER;
  EXCEPINFO info{};
  error->GetExceptionInfo(&info);
  // A source may postpone filling in its strings; this has to happen before the description is
  // read.
  if (info.pfnDeferredFillIn) info.pfnDeferredFillIn(&info);
  DWORD context = 0;
  ULONG line = 0;
  LONG column = 0;
  error->GetSourcePosition(&context, &line, &column);
  // Copied now because ClearExcepInfo frees the string it is read from.
  const std::string description(vm::com::BstrView(info.bstrDescription));
  vm::com::ClearExcepInfo(&info);
  // The engine counts lines from 0; the operator reads them from 1, as in the saved script file.
  char lineText[32];
  std::snprintf(lineText, sizeof lineText, "%ld", static_cast<long>(line) + 1);
  std::string text = "Error '" + description + "'\nOn Line " + lineText;
  // The callback gets the line counted from 1, the same number as in the message; an empty answer
  // adds nothing.
  if (m_linePlace) {
    const std::string place = m_linePlace(static_cast<unsigned long>(line) + 1);
    if (!place.empty()) text += "\n" + place;
  }
  Show(text);
  return S_OK;
}

HRESULT CScriptHost::OnEnterScript() { return S_OK; }
HRESULT CScriptHost::OnLeaveScript() { return S_OK; }

HRESULT CScriptHost::GetWindow(void** hwnd) {
  if (!hwnd) return E_INVALIDARG;
  *hwnd = m_hWnd;  // no owner window: dialogs stand on their own
  return S_OK;
}

HRESULT CScriptHost::EnableModeless(BOOL) { return S_OK; }

// Does not wait for anyone: the text goes to Show, prefixed with the title if there is one, and
// the script is answered at once.
HRESULT CScriptHost::ShowMessage(LPCOLESTR text, LPCOLESTR title, LONG buttons, LONG* result) {
  std::string shown = text ? text : "";
  if (title && *title) shown = std::string(title) + ": " + shown;
  Show(shown);
  if (result) {
    // The answer of the set's first button: OK, Abort, Yes or Retry.
    static constexpr LONG kFirst[] = {1, 1, 3, 6, 6, 4};
    // The low four bits choose the button set; the rest, such as icons, is ignored. 36 (0x24)
    // gives set 4 and answer 6, Yes. Sets above 5 answer 1.
    const LONG set = buttons & 0xF;
    *result = set >= 0 && set < 6 ? kFirst[set] : 1;
  }
  return S_OK;
}

}  // namespace vm::script
