// Calling side of IDispatch: method calls and property reads and writes by dispatch
// identifier or by name, with the arguments in their natural order.
#pragma once

#include "platform/com/Dispatch.h"

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vm::com {

// The arguments of a call, from the first to the last: plain VARIANTs or Variants, as an
// array, a vector, a pointer and count, or a braced list of values (copied).
class CallArgs {
 public:
  CallArgs() = default;
  CallArgs(const VARIANT* args, std::size_t count) : m_raw(args), m_count(count) {}
  CallArgs(const Variant* args, std::size_t count) : m_wrapped(args), m_count(count) {}
  CallArgs(std::span<const VARIANT> args) : CallArgs(args.data(), args.size()) {}
  CallArgs(std::span<const Variant> args) : CallArgs(args.data(), args.size()) {}
  CallArgs(const std::vector<VARIANT>& args) : CallArgs(args.data(), args.size()) {}
  CallArgs(const std::vector<Variant>& args) : CallArgs(args.data(), args.size()) {}
  template <std::size_t N>
  CallArgs(const Variant (&args)[N]) : CallArgs(args, N) {}
  template <std::size_t N>
  CallArgs(const VARIANT (&args)[N]) : CallArgs(args, N) {}
  CallArgs(std::initializer_list<Variant> args) : CallArgs(args.begin(), args.size()) {}

  std::size_t Size() const { return m_count; }
  const VARIANT& operator[](std::size_t i) const { return m_raw ? m_raw[i] : m_wrapped[i]; }

 private:
  const VARIANT* m_raw = nullptr;
  const Variant* m_wrapped = nullptr;
  std::size_t m_count = 0;
};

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
HRESULT Invoke(IDispatch* object, DISPID id, WORD flags, CallArgs args, VARIANT* result,
               CallError* error = nullptr, UINT* argErr = nullptr);

HRESULT CallMethod(IDispatch* object, DISPID id, CallArgs args, VARIANT* result = nullptr,
                   CallError* error = nullptr);
HRESULT GetProperty(IDispatch* object, DISPID id, VARIANT* result, CallArgs index = {},
                    CallError* error = nullptr);
HRESULT PutProperty(IDispatch* object, DISPID id, const VARIANT& value, CallArgs index = {},
                    CallError* error = nullptr);

// The dispatch identifier of a member name.
HRESULT GetIDOfName(IDispatch* object, std::string_view name, DISPID* id, LCID lcid = LOCALE_USER_DEFAULT);

}  // namespace vm::com
