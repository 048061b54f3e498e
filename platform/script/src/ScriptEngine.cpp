// The install-script engine behind the script host interfaces: it keeps the named items the host
// adds, asks the site for their objects when a script first uses them, parses and runs the text
// it is given, and reports every error to the site with its line.

#include <map>
#include <string>
#include <vector>

#include "DispatchBridge.h"
#include "Interpreter.h"
#include "Lexer.h"
#include "Parser.h"
#include "platform/com/ErrorInfo.h"
#include "platform/script/ActiveScript.h"

namespace vm::script {
namespace detail {
namespace {

// One reported error: what and where.
class ScriptErrorRecord final
    : public vm::com::ComObject<ScriptErrorRecord, IActiveScriptError> {
 public:
  // The strings are taken by value and moved in, so the record owns its texts and can outlive the
  // program and the error it describes.
  ScriptErrorRecord(SCODE scode, std::string description, std::string source, ULONG line, std::string lineText)
      : scode_(scode), description_(std::move(description)), source_(std::move(source)), line_(line),
        lineText_(std::move(lineText)) {}

  // Each call allocates new strings that the caller must free; the record keeps its own texts, so
  // it can be asked again.
  HRESULT GetExceptionInfo(EXCEPINFO* info) override {
    if (!info) return E_POINTER;
    *info = EXCEPINFO{};
    info->scode = scode_;
    info->bstrDescription = vm::com::AllocBstr(description_);
    info->bstrSource = vm::com::AllocBstr(source_);
    return S_OK;
  }
  // Each output may be null. Context and column are given as 0 because the record holds nothing
  // finer than a line.
  HRESULT GetSourcePosition(DWORD* context, ULONG* line, LONG* column) override {
    if (context) *context = 0;
    if (line) *line = line_;
    if (column) *column = 0;
    return S_OK;
  }
  HRESULT GetSourceLineText(BSTR* text) override {
    if (!text) return E_POINTER;
    *text = vm::com::AllocBstr(lineText_);
    return S_OK;
  }

 private:
  SCODE scode_;
  std::string description_;
  std::string source_;
  ULONG line_;
  std::string lineText_;
};

// Walks past `index` newlines, so index 0 is the first line. In "a\r\nb", index 1 finds the
// newline at 2, starts at 3 and returns "b". A null text, a negative index or one past the last
// line gives an empty string, so callers can pass a line difference unchecked.
std::string LineOf(const std::string* text, int index) {
  if (!text || index < 0) return {};
  size_t start = 0;
  for (int i = 0; i < index; ++i) {
    const size_t nl = text->find('\n', start);
    if (nl == std::string::npos) return {};
    start = nl + 1;
  }
  size_t end = text->find('\n', start);
  if (end == std::string::npos) end = text->size();
  // Drops the '\r' of a CRLF ending. The test against `start` keeps an empty line from looking at
  // the character before it.
  if (end > start && (*text)[end - 1] == '\r') --end;
  return text->substr(start, end - start);
}

// The language's own error numbers become results of the control facility, as hosts expect.
SCODE ScodeOf(std::int32_t number) {
  // 13 becomes 0x800A000D: the error bit, facility 10 and the number in the low 16 bits. Zero,
  // negative values (already failure results) and numbers above 0xFFFF pass through unchanged.
  if (number > 0 && number <= 0xFFFF) return MAKE_HRESULT(SEVERITY_ERROR, FACILITY_CONTROL, number);
  return number;
}

class ScriptEngine final
    : public vm::com::ComObject<ScriptEngine, IActiveScript, IActiveScriptParse, IActiveScriptLimits> {
 public:
  // Both hooks capture `this`, so the interpreter can call back into the engine in the middle of a
  // run, to resolve a name or to show a message.
  ScriptEngine()
      : interp_(InterpreterHooks{[this](const std::string& lower) { return findItem(lower); },
                                 [this](const std::string& text, int buttons, const std::string& title) {
                                   return showMessage(text, buttons, title);
                                 }}) {
    interp_.SetStepLimit(kDefaultStepLimit);
  }

  // ---- IActiveScript
  HRESULT SetScriptSite(IActiveScriptSite* site) override {
    if (!site) return E_POINTER;
    if (state_ == SCRIPTSTATE_CLOSED) return E_UNEXPECTED;
    if (site_) return E_UNEXPECTED;
    site_ = site;
    // INITIALIZED needs both a site and InitNew, which may come in either order; whichever comes
    // second makes the change, here or in InitNew.
    if (state_ == SCRIPTSTATE_UNINITIALIZED && initialized_) changeState(SCRIPTSTATE_INITIALIZED);
    return S_OK;
  }
  HRESULT GetScriptSite(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!site_) return S_FALSE;
    return site_->QueryInterface(riid, out);
  }
  HRESULT SetScriptState(SCRIPTSTATE state) override {
    if (state_ == SCRIPTSTATE_CLOSED) return E_UNEXPECTED;
    switch (state) {
      case SCRIPTSTATE_STARTED:
      case SCRIPTSTATE_CONNECTED: {
        if (!site_ || !initialized_) return E_UNEXPECTED;
        // The state changes before the queue is drained, so text parsed by a callback during these
        // runs is executed at once and not queued.
        changeState(state);
        // Text parsed before the start runs now, in order.
        HRESULT result = S_OK;
        while (!pending_.empty()) {
          // The program leaves the queue before it runs, because a callback may call Close and
          // clear pending_. A failing program does not stop the later ones; the last failure is
          // what the caller gets.
          auto program = std::move(pending_.front());
          pending_.erase(pending_.begin());
          const HRESULT hr = run(*program, nullptr);
          if (FAILED(hr)) result = hr;
        }
        return result;
      }
      case SCRIPTSTATE_INITIALIZED:
      case SCRIPTSTATE_DISCONNECTED:
        if (!initialized_) return E_UNEXPECTED;
        changeState(state);
        return S_OK;
      case SCRIPTSTATE_UNINITIALIZED:
        // Drops script state, queued text and fetched objects, but keeps the site, the item names
        // and initialized_. A later start therefore needs no new InitNew and asks the site for the
        // objects again.
        interp_.Reset();
        pending_.clear();
        itemCache_.clear();
        changeState(state);
        return S_OK;
      case SCRIPTSTATE_CLOSED: return Close();
    }
    return E_INVALIDARG;
  }
  HRESULT GetScriptState(SCRIPTSTATE* state) override {
    if (!state) return E_POINTER;
    *state = state_;
    return S_OK;
  }
  HRESULT Close() override {
    if (state_ == SCRIPTSTATE_CLOSED) return S_FALSE;
    pending_.clear();
    interp_.Reset();
    itemCache_.clear();
    items_.clear();
    // Must come before site_ is cleared, since changeState announces the closing through it.
    changeState(SCRIPTSTATE_CLOSED);
    site_ = nullptr;
    return S_OK;
  }
  HRESULT AddNamedItem(LPCOLESTR name, DWORD flags) override {
    if (!name || !*name) return E_INVALIDARG;
    if (state_ == SCRIPTSTATE_CLOSED) return E_UNEXPECTED;
    // Members of an item as global names are not offered: scripts reach items by name.
    if (flags & SCRIPTITEM_GLOBALMEMBERS) return E_NOTIMPL;
    // Names are keyed in lower case, so "INI" and "ini" collide and the second is refused. The
    // spelling as added is kept for asking the site.
    const std::string lower = Lower(name);
    if (items_.count(lower)) return E_INVALIDARG;
    items_[lower] = name;
    return S_OK;
  }

  // ---- IActiveScriptParse
  HRESULT InitNew() override {
    if (state_ == SCRIPTSTATE_CLOSED) return E_UNEXPECTED;
    if (initialized_) return E_UNEXPECTED;
    initialized_ = true;
    if (site_) changeState(SCRIPTSTATE_INITIALIZED);
    return S_OK;
  }
  // Parses first, then runs the text at once if the engine is started, or queues it for
  // SetScriptState. `excepInfo` can be filled only during this call; queued text reports its
  // runtime errors to the site alone. `result` stays empty, as statements yield no value.
  HRESULT ParseScriptText(LPCOLESTR code, LPCOLESTR itemName, IUnknown*, LPCOLESTR, DWORD, ULONG startLine,
                          DWORD flags, VARIANT* result, EXCEPINFO* excepInfo) override {
    if (result) VariantInit(result);
    if (!initialized_ || state_ == SCRIPTSTATE_CLOSED) return E_UNEXPECTED;
    if (itemName && *itemName) return E_INVALIDARG;       // code belongs to the global scope only
    if (flags & SCRIPTTEXT_ISEXPRESSION) return E_NOTIMPL;  // statements only
    auto program = std::make_unique<Program>();
    SyntaxError syntax;
    if (!ParseProgram(code ? code : "", *program, syntax, static_cast<int>(startLine))) {
      return report(ScodeOf(syntax.number), syntax.description, "Script compilation error",
                    syntax.line, LineOf(program->source.get(), syntax.line - static_cast<int>(startLine)),
                    excepInfo);
    }
    if (state_ == SCRIPTSTATE_STARTED || state_ == SCRIPTSTATE_CONNECTED) return run(*program, excepInfo);
    pending_.push_back(std::move(program));
    return S_OK;
  }

  // ---- IActiveScriptLimits
  HRESULT SetStepLimit(ULONGLONG steps) override {
    if (steps == 0) return E_INVALIDARG;
    interp_.SetStepLimit(steps);
    return S_OK;
  }

 private:
  // Stores the state before notifying, so a site that asks for it inside OnStateChange sees the
  // new one.
  void changeState(SCRIPTSTATE state) {
    state_ = state;
    if (site_) site_->OnStateChange(state);
  }

  HRESULT run(Program& program, EXCEPINFO* excepInfo) {
    // Keep the site for the whole run, even when the host lets go of it meanwhile.
    vm::com::ComPtr<IActiveScriptSite> site = site_;
    if (site) site->OnEnterScript();
    ScriptError error;
    const bool ok = interp_.Run(program, error);
    if (site) site->OnLeaveScript();
    if (ok) return S_OK;
    // A negative line means the error has none, so the program's first line stands in. An error
    // that carries its own text is located in that text with its own first line; mixing the two
    // would quote the wrong source line.
    const int line = error.line >= 0 ? error.line : program.firstLine;
    const std::string* text = error.text ? error.text.get() : program.source.get();
    const int firstLine = error.text ? error.firstLine : program.firstLine;
    return report(ScodeOf(error.number), error.description,
                  error.source.empty() ? "Script runtime error" : error.source, line,
                  LineOf(text, line - firstLine), excepInfo);
  }

  // Common end of syntax and runtime errors: fills the caller's record, if given, with strings the
  // caller must free, then tells the site. The result is SCRIPT_E_REPORTED in both cases, so the
  // real code is found only in the records.
  HRESULT report(SCODE scode, const std::string& description, const std::string& source, int line,
                 const std::string& lineText, EXCEPINFO* excepInfo) {
    if (excepInfo) {
      *excepInfo = EXCEPINFO{};
      excepInfo->scode = scode;
      excepInfo->bstrDescription = vm::com::AllocBstr(description);
      excepInfo->bstrSource = vm::com::AllocBstr(source);
    }
    if (site_) {
      auto record = vm::com::MakeObject<ScriptErrorRecord>(scode, description, source,
                                                           static_cast<ULONG>(line < 0 ? 0 : line), lineText);
      site_->OnScriptError(record.Get());
    }
    return SCRIPT_E_REPORTED;
  }

  // Looks in the cache, then among the added names, then asks the site. `lower` must already be
  // lower case, as both maps are keyed that way. Only a successful lookup is cached, so after a
  // failure the next use asks the site again.
  ObjectPtr findItem(const std::string& lower) {
    auto cached = itemCache_.find(lower);
    if (cached != itemCache_.end()) return cached->second;
    auto item = items_.find(lower);
    if (item == items_.end() || !site_) return nullptr;
    vm::com::ComPtr<IUnknown> unk;
    if (FAILED(site_->GetItemInfo(item->second.c_str(), SCRIPTINFO_IUNKNOWN, unk.ReleaseAndGetAddressOf(), nullptr)) ||
        !unk) {
      return nullptr;
    }
    vm::com::ComPtr<IDispatch> disp;
    if (FAILED(unk.As(&disp)) || !disp) return nullptr;
    ObjectPtr obj = std::make_shared<DispatchObject>(disp.Get());
    itemCache_[lower] = obj;
    return obj;
  }

  // Showing messages is an optional interface of the site. Without a site, without that interface
  // or when the call fails, the answer is 1, the OK button, so the script carries on.
  int showMessage(const std::string& text, int buttons, const std::string& title) {
    if (!site_) return 1;
    vm::com::ComPtr<IActiveScriptSiteMessage> messages;
    if (FAILED(site_->QueryInterface(IActiveScriptSiteMessage::kIid, messages.ReleaseAndGetVoidAddress())) ||
        !messages) {
      return 1;
    }
    LONG answer = 1;
    if (FAILED(messages->ShowMessage(text.c_str(), title.c_str(), buttons, &answer))) return 1;
    return answer;
  }

  Interpreter interp_;
  // Null until SetScriptSite and again after Close.
  vm::com::ComPtr<IActiveScriptSite> site_;
  SCRIPTSTATE state_ = SCRIPTSTATE_UNINITIALIZED;
  // Kept apart from state_ because InitNew may come before there is a site, when the state cannot
  // advance yet.
  bool initialized_ = false;
  std::map<std::string, std::string> items_;  // lower-case name -> name as added
  std::map<std::string, ObjectPtr> itemCache_;
  // Programs parsed before the start, oldest first.
  std::vector<std::unique_ptr<Program>> pending_;
};

}  // namespace
}  // namespace detail

HRESULT CreateScriptEngine(REFCLSID clsid, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (clsid != CLSID_InstallScriptEngine) return REGDB_E_CLASSNOTREG;
  // `engine` holds its own reference until return, so an unsupported `riid` destroys the new
  // object and leaves `*ppv` without one.
  auto engine = vm::com::MakeObject<detail::ScriptEngine>();
  return engine->QueryInterface(riid, ppv);
}

}  // namespace vm::script
