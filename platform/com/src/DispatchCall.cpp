/*
 * Makes a late-bound call on an IDispatch object. CallMethod, GetProperty and PutProperty choose
 * the flag and hand over to Invoke, which builds the DISPPARAMS and folds an exception reported by
 * the callee into one HRESULT. Call GetIDOfName first when only a member's name is known.
 */
#include "platform/com/DispatchCall.h"

#include <string>
#include <vector>

namespace vm::com {

HRESULT Invoke(IDispatch* object, DISPID id, WORD flags, CallArgs args, VARIANT* result, CallError* error,
               UINT* argErr) {
  if (!object) return E_POINTER;
  // DISPPARAMS holds the arguments from the last to the first; the variants are borrowed.
  std::vector<VARIANT> reversed;
  reversed.reserve(args.Size());
  for (std::size_t i = args.Size(); i > 0; --i) reversed.push_back(args[i - 1]);
  DISPID putId = DISPID_PROPERTYPUT;
  DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
  // A put must name its value argument DISPID_PROPERTYPUT; that name belongs to rgvarg[0], which
  // the reversal filled with the caller's last argument.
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
    // Runs before the strings are copied, because a deferred fill-in may write them only now.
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

HRESULT CallMethod(IDispatch* object, DISPID id, CallArgs args, VARIANT* result, CallError* error) {
  return Invoke(object, id, DISPATCH_METHOD, args, result, error);
}

HRESULT GetProperty(IDispatch* object, DISPID id, VARIANT* result, CallArgs index, CallError* error) {
  return Invoke(object, id, DISPATCH_PROPERTYGET, index, result, error);
}

HRESULT PutProperty(IDispatch* object, DISPID id, const VARIANT& value, CallArgs index, CallError* error) {
  std::vector<VARIANT> args;
  for (std::size_t i = 0; i < index.Size(); ++i) args.push_back(index[i]);
  // The value goes last: index {2} and value 7 give {2, 7}, which Invoke reverses to {7, 2}.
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
