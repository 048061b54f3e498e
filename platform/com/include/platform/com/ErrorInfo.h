// Error-information objects: a description, source and interface kept for the calling thread
// beside a failing result.
#pragma once

#include "platform/com/Dispatch.h"
#include "platform/com/Unknown.h"

#include <string>
#include <string_view>

struct IErrorInfo : IUnknown {
  static constexpr IID kIid = vm::com::MakeGuid("1CF2B120-547D-101B-8E65-08002B2BD119");
  using InterfaceBase = IUnknown;

  virtual HRESULT GetGUID(GUID* pGUID) = 0;
  virtual HRESULT GetSource(BSTR* pBstrSource) = 0;
  virtual HRESULT GetDescription(BSTR* pBstrDescription) = 0;
  virtual HRESULT GetHelpFile(BSTR* pBstrHelpFile) = 0;
  virtual HRESULT GetHelpContext(DWORD* pdwHelpContext) = 0;

 protected:
  ~IErrorInfo() = default;
};

struct ICreateErrorInfo : IUnknown {
  static constexpr IID kIid = vm::com::MakeGuid("22F03340-547D-101B-8E65-08002B2BD119");
  using InterfaceBase = IUnknown;

  virtual HRESULT SetGUID(REFGUID rguid) = 0;
  virtual HRESULT SetSource(LPOLESTR szSource) = 0;
  virtual HRESULT SetDescription(LPOLESTR szDescription) = 0;
  virtual HRESULT SetHelpFile(LPOLESTR szHelpFile) = 0;
  virtual HRESULT SetHelpContext(DWORD dwHelpContext) = 0;

 protected:
  ~ICreateErrorInfo() = default;
};

struct ISupportErrorInfo : IUnknown {
  static constexpr IID kIid = vm::com::MakeGuid("DF0B3D60-548F-101B-8E65-08002B2BD119");
  using InterfaceBase = IUnknown;

  virtual HRESULT InterfaceSupportsErrorInfo(REFIID riid) = 0;

 protected:
  ~ISupportErrorInfo() = default;
};

inline constexpr IID IID_IErrorInfo = IErrorInfo::kIid;
inline constexpr IID IID_ICreateErrorInfo = ICreateErrorInfo::kIid;
inline constexpr IID IID_ISupportErrorInfo = ISupportErrorInfo::kIid;

// A new, empty error object (it answers both ICreateErrorInfo and IErrorInfo).
HRESULT CreateErrorInfo(ICreateErrorInfo** out);
// Makes the error object the calling thread's current one (null clears it); dwReserved must be 0.
HRESULT SetErrorInfo(ULONG dwReserved, IErrorInfo* info);
// Takes the calling thread's current error object (the thread's slot is cleared);
// S_FALSE and a null pointer when there is none.
HRESULT GetErrorInfo(ULONG dwReserved, IErrorInfo** out);

namespace vm::com {

// Creates an error object with the interface, source and description and sets it for the
// calling thread; returns hr so a member can write `return ReportError(...)`.
HRESULT ReportError(HRESULT hr, REFIID iid, std::string_view source, std::string_view description);

// What a caller learns from the thread's error object after a failure: the description, when
// the object asks through ISupportErrorInfo that the interface supports error information,
// else empty. The thread's error object is taken in either case.
std::string TakeErrorDescription(IUnknown* object, REFIID iid);

}  // namespace vm::com
