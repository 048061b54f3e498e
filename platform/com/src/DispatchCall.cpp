#include "platform/com/DispatchCall.h"

#include <string>
#include <vector>

namespace vm::com {

HRESULT Invoke(IDispatch* object, DISPID id, WORD flags, std::span<VARIANT> args, VARIANT* result, CallError* error,
               UINT* argErr) {
  if (!object) return E_POINTER;
  // DISPPARAMS holds the arguments from the last to the first; the variants are borrowed.
  std::vector<VARIANT> reversed(args.rbegin(), args.rend());
  DISPID putId = DISPID_PROPERTYPUT;
  DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
  if ((flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) && !reversed.empty()) {
    params.rgdispidNamedArgs = &putId;
    params.cNamedArgs = 1;
  }
  EXCEPINFO info{};
  UINT badArg = 0;
  Variant ignored;
  VARIANT* out = result ? result : ((flags & DISPATCH_PROPERTYPUT) ? nullptr : static_cast<VARIANT*>(&ignored));
  if (result) VariantClear(result);
  HRESULT hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, out, &info, &badArg);
  if (hr == DISP_E_EXCEPTION) {
    hr = HResultFromExcepInfo(&info);
    if (error) {
      error->source.assign(BstrView(info.bstrSource));
      error->description.assign(BstrView(info.bstrDescription));
      error->wCode = info.wCode;
      error->scode = info.scode;
    }
  }
  ClearExcepInfo(&info);
  if (argErr) *argErr = badArg;
  return hr;
}

HRESULT CallMethod(IDispatch* object, DISPID id, std::span<VARIANT> args, VARIANT* result, CallError* error) {
  return Invoke(object, id, DISPATCH_METHOD, args, result, error);
}

HRESULT GetProperty(IDispatch* object, DISPID id, VARIANT* result, std::span<VARIANT> index, CallError* error) {
  return Invoke(object, id, DISPATCH_PROPERTYGET, index, result, error);
}

HRESULT PutProperty(IDispatch* object, DISPID id, const VARIANT& value, std::span<VARIANT> index, CallError* error) {
  std::vector<VARIANT> args(index.begin(), index.end());
  args.push_back(value);
  return Invoke(object, id, DISPATCH_PROPERTYPUT, args, nullptr, error);
}

HRESULT GetIDOfName(IDispatch* object, std::string_view name, DISPID* id, LCID lcid) {
  if (!object || !id) return E_POINTER;
  std::string text(name);
  LPOLESTR names[1] = {text.data()};
  return object->GetIDsOfNames(IID_NULL, names, 1, lcid, id);
}

}  // namespace vm::com
