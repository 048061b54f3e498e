// Calling side of IDispatch: method calls and property reads and writes by dispatch
// identifier or by name, with the arguments in their natural order.
#pragma once

#include "platform/com/Dispatch.h"

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace vm::com {

// What a failed call raised, when it raised a dispatch exception.
struct CallError {
  std::string source;
  std::string description;
  WORD wCode = 0;
  SCODE scode = 0;
};

// Calls a member. args run from the first to the last argument (a by-reference variant
// lets the member write back). A put passes the value as the last argument and marks it as
// the named argument DISPID_PROPERTYPUT. A dispatch exception comes back as its result
// (scode, or 0x80040200 + wCode) with its texts in *error when given.
HRESULT Invoke(IDispatch* object, DISPID id, WORD flags, std::span<VARIANT> args, VARIANT* result,
               CallError* error = nullptr, UINT* argErr = nullptr);

HRESULT CallMethod(IDispatch* object, DISPID id, std::span<VARIANT> args, VARIANT* result = nullptr,
                   CallError* error = nullptr);
HRESULT GetProperty(IDispatch* object, DISPID id, VARIANT* result, std::span<VARIANT> index = {},
                    CallError* error = nullptr);
HRESULT PutProperty(IDispatch* object, DISPID id, const VARIANT& value, std::span<VARIANT> index = {},
                    CallError* error = nullptr);

// The dispatch identifier of a member name.
HRESULT GetIDOfName(IDispatch* object, std::string_view name, DISPID* id, LCID lcid = LOCALE_USER_DEFAULT);

}  // namespace vm::com
