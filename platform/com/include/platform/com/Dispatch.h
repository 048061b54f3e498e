// IDispatch: late-bound calls by dispatch identifier, with its argument and exception records.
#pragma once

#include "platform/com/Unknown.h"
#include "platform/com/Variant.h"

inline constexpr DISPID DISPID_UNKNOWN = -1;
inline constexpr DISPID DISPID_VALUE = 0;
inline constexpr DISPID DISPID_PROPERTYPUT = -3;
inline constexpr DISPID DISPID_NEWENUM = -4;
inline constexpr DISPID DISPID_EVALUATE = -5;
inline constexpr DISPID DISPID_ABOUTBOX = -552;

inline constexpr WORD DISPATCH_METHOD = 0x1;
inline constexpr WORD DISPATCH_PROPERTYGET = 0x2;
inline constexpr WORD DISPATCH_PROPERTYPUT = 0x4;
inline constexpr WORD DISPATCH_PROPERTYPUTREF = 0x8;

// Arguments of a call: rgvarg holds them from the last to the first.
struct DISPPARAMS {
  VARIANTARG* rgvarg;
  DISPID* rgdispidNamedArgs;
  UINT cArgs;
  UINT cNamedArgs;
};

// What a member raised: a 16-bit code (wCode) or a result (scode), with texts.
struct EXCEPINFO {
  WORD wCode;
  WORD wReserved;
  BSTR bstrSource;
  BSTR bstrDescription;
  BSTR bstrHelpFile;
  DWORD dwHelpContext;
  void* pvReserved;
  HRESULT (*pfnDeferredFillIn)(EXCEPINFO*);
  SCODE scode;
};

// Type information is not offered by this layer; the interface exists so signatures read as usual.
struct ITypeInfo : IUnknown {
  static constexpr IID kIid = vm::com::MakeGuid("00020401-0000-0000-C000-000000000046");
  using InterfaceBase = IUnknown;

 protected:
  ~ITypeInfo() = default;
};

struct IDispatch : IUnknown {
  static constexpr IID kIid = vm::com::MakeGuid("00020400-0000-0000-C000-000000000046");
  using InterfaceBase = IUnknown;

  virtual HRESULT GetTypeInfoCount(UINT* pctinfo) = 0;
  virtual HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) = 0;
  virtual HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) = 0;
  virtual HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                         VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) = 0;

 protected:
  ~IDispatch() = default;
};
using LPDISPATCH = IDispatch*;

inline constexpr IID IID_IDispatch = IDispatch::kIid;
inline constexpr IID IID_ITypeInfo = ITypeInfo::kIid;

namespace vm::com {

// Frees the strings of an exception record and zeroes it.
void ClearExcepInfo(EXCEPINFO* info);

// The result a caller sees for a dispatch exception: the record's scode when nonzero,
// else 0x80040200 + wCode. Fills in a deferred record first.
HRESULT HResultFromExcepInfo(EXCEPINFO* info);

}  // namespace vm::com
