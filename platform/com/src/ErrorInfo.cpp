/*
 * Keeps one current COM error object per thread and carries error text through it. ReportError
 * fills a new object and stores it with SetErrorInfo; GetErrorInfo or TakeErrorDescription later
 * takes it out on the same thread. Reading therefore consumes the error, and a later report
 * replaces one that nobody has read.
 */
#include "platform/com/ErrorInfo.h"

#include "platform/com/Bstr.h"

#include <string>

namespace {

class ErrorObject final : public vm::com::ComObject<ErrorObject, IErrorInfo, ICreateErrorInfo> {
 public:
  HRESULT GetGUID(GUID* out) override {
    if (!out) return E_INVALIDARG;
    *out = m_guid;
    return S_OK;
  }
  HRESULT GetSource(BSTR* out) override { return CopyOut(m_source, out); }
  HRESULT GetDescription(BSTR* out) override { return CopyOut(m_description, out); }
  HRESULT GetHelpFile(BSTR* out) override { return CopyOut(m_helpFile, out); }
  HRESULT GetHelpContext(DWORD* out) override {
    if (!out) return E_INVALIDARG;
    *out = m_helpContext;
    return S_OK;
  }
  HRESULT SetGUID(REFGUID guid) override {
    m_guid = guid;
    return S_OK;
  }
  HRESULT SetSource(LPOLESTR text) override { return Assign(m_source, text); }
  HRESULT SetDescription(LPOLESTR text) override { return Assign(m_description, text); }
  HRESULT SetHelpFile(LPOLESTR text) override { return Assign(m_helpFile, text); }
  HRESULT SetHelpContext(DWORD context) override {
    m_helpContext = context;
    return S_OK;
  }

 private:
  static HRESULT CopyOut(const std::string& text, BSTR* out) {
    if (!out) return E_INVALIDARG;
    *out = vm::com::AllocBstr(text);
    // AllocBstr's null result is read as lack of memory; on success the caller owns the string and
    // frees it.
    return *out ? S_OK : E_OUTOFMEMORY;
  }
  static HRESULT Assign(std::string& field, LPOLESTR text) {
    // Null text is stored as an empty string, since a std::string cannot be built from a null
    // pointer.
    field = text ? text : "";
    return S_OK;
  }

  GUID m_guid{};
  std::string m_source;
  std::string m_description;
  std::string m_helpFile;
  DWORD m_helpContext = 0;
};

// The calling thread's current error object.
thread_local vm::com::ComPtr<IErrorInfo> t_currentErrorInfo;

}  // namespace

HRESULT CreateErrorInfo(ICreateErrorInfo** out) {
  if (!out) return E_INVALIDARG;
  auto object = vm::com::MakeObject<ErrorObject>();
  *out = static_cast<ICreateErrorInfo*>(object.Detach());
  return S_OK;
}

HRESULT SetErrorInfo(ULONG dwReserved, IErrorInfo* info) {
  if (dwReserved != 0) return E_INVALIDARG;
  t_currentErrorInfo = info;
  return S_OK;
}

HRESULT GetErrorInfo(ULONG dwReserved, IErrorInfo** out) {
  if (dwReserved != 0 || !out) return E_INVALIDARG;
  *out = t_currentErrorInfo.Detach();
  return *out ? S_OK : S_FALSE;
}

namespace vm::com {

// Returns the hr it was given even if no error object can be made, so a failing method can end
// with a return of this call.
HRESULT ReportError(HRESULT hr, REFIID iid, std::string_view source, std::string_view description) {
  ComPtr<ICreateErrorInfo> create;
  if (FAILED(CreateErrorInfo(create.ReleaseAndGetAddressOf()))) return hr;
  create->SetGUID(iid);
  const std::string src(source);
  const std::string desc(description);
  create->SetSource(const_cast<LPOLESTR>(src.c_str()));
  create->SetDescription(const_cast<LPOLESTR>(desc.c_str()));
  ComPtr<IErrorInfo> info;
  if (SUCCEEDED(create.As(&info))) SetErrorInfo(0, info.Get());
  return hr;
}

std::string TakeErrorDescription(IUnknown* object, REFIID iid) {
  ComPtr<IErrorInfo> info;
  // Takes the error before any check, so the thread's slot is emptied even when the result is an
  // empty string.
  GetErrorInfo(0, info.ReleaseAndGetAddressOf());
  if (!info || !object) return std::string();
  ComPtr<ISupportErrorInfo> support;
  // The text counts only if the object vouches for this interface; otherwise it may be left over
  // from some unrelated call.
  if (FAILED(object->QueryInterface(IID_ISupportErrorInfo, support.ReleaseAndGetVoidAddress())) ||
      support->InterfaceSupportsErrorInfo(iid) != S_OK)
    return std::string();
  Bstr description;
  info->GetDescription(description.ReleaseAndGetAddressOf());
  return description.Str();
}

}  // namespace vm::com
