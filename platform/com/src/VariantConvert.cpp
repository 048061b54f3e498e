// VariantChangeType: conversion between the automation types.
#include "platform/com/Dispatch.h"
#include "platform/com/Variant.h"

#include <cctype>
#include <charconv>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <variant>

namespace {

// A number taken from a source value: whole or real.
struct ConvNumber {
  // Tells which field holds the number: real when isReal is set, bigUnsigned when isBigUnsigned is
  // set, and otherwise whole.
  bool isReal = false;
  long long whole = 0;
  unsigned long long bigUnsigned = 0;  // a VT_UI8 above the range of long long
  bool isBigUnsigned = false;
  double real = 0;
  // A double has 53 significant bits, so whole numbers beyond 2^53 may be rounded here.
  double AsReal() const { return isReal ? real : isBigUnsigned ? static_cast<double>(bigUnsigned) : static_cast<double>(whole); }
};

// The result is a view into the caller's text, so it is valid only as long as that text.
std::string_view ConvTrim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

bool ConvEqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// Parses a number written in text: decimal with optional sign, fraction and exponent, or
// "&H" hexadecimal / "&O" octal. The whole text must be the number.
bool ConvParseNumber(std::string_view text, ConvNumber* out) {
  text = ConvTrim(text);
  if (text.empty()) return false;
  // At least one digit must follow the prefix. A bare "&H" drops to the decimal parser below,
  // which rejects it.
  if (text.size() > 2 && text[0] == '&' && (text[1] == 'H' || text[1] == 'h' || text[1] == 'O' || text[1] == 'o')) {
    const int base = (text[1] == 'H' || text[1] == 'h') ? 16 : 8;
    unsigned long long value = 0;
    const char* first = text.data() + 2;
    const char* last = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(first, last, value, base);
    // Requires that all the text was consumed and that the value fits 32 bits: "&HFF" gives 255,
    // while "&HFG" fails.
    if (ec != std::errc() || ptr != last || value > 0xFFFFFFFFull) return false;
    out->isReal = false;
    out->whole = static_cast<long long>(value);
    return true;
  }
  bool negative = false;
  // The sign is taken off by hand because from_chars does not accept a leading plus.
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  // from_chars would accept a minus of its own, so without this test "--5" would pass as 5.
  if (text.empty() || text[0] == '+' || text[0] == '-') return false;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  bool plainWhole = true;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) plainWhole = false;
  // Plain digits stay whole to keep them exact: 9007199254740993 would lose its last digit as a
  // double. Digits too large for long long go on to the real parser.
  if (plainWhole) {
    unsigned long long value = 0;
    auto [ptr, ec] = std::from_chars(first, last, value);
    if (ec == std::errc() && ptr == last && value <= static_cast<unsigned long long>(std::numeric_limits<long long>::max())) {
      out->isReal = false;
      out->whole = negative ? -static_cast<long long>(value) : static_cast<long long>(value);
      return true;
    }
  }
  double value = 0;
  auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
  if (ptr != last || (ec != std::errc() && ec != std::errc::result_out_of_range)) return false;
  if (ec == std::errc::result_out_of_range) value = std::numeric_limits<double>::infinity();
  out->isReal = true;
  out->real = negative ? -value : value;
  return true;
}

// Date texts: "M/D/YYYY", "YYYY-MM-DD", each with an optional time "h:mm[:ss][ AM|PM]", or a time alone.
bool ConvParseTime(std::string_view s, vm::com::DateParts* p) {
  s = ConvTrim(s);
  // Holds 0 for a 24-hour time, 1 for AM and 2 for PM.
  int ampm = 0;
  if (s.size() >= 2) {
    std::string_view tail = s.substr(s.size() - 2);
    if (ConvEqualsNoCase(tail, "AM")) ampm = 1;
    if (ConvEqualsNoCase(tail, "PM")) ampm = 2;
    if (ampm) s = ConvTrim(s.substr(0, s.size() - 2));
  }
  int parts[3] = {0, 0, 0};
  int count = 0;
  const char* cur = s.data();
  const char* end = s.data() + s.size();
  while (cur < end && count < 3) {
    auto [ptr, ec] = std::from_chars(cur, end, parts[count]);
    if (ec != std::errc()) return false;
    ++count;
    cur = ptr;
    if (cur < end) {
      if (*cur != ':') return false;
      ++cur;
      // A colon must be followed by another part, so "10:" is refused.
      if (cur == end) return false;
    }
  }
  // At least hours and minutes are required. Text left over after three parts also fails.
  if (cur != end || count < 2) return false;
  int hour = parts[0];
  if (ampm) {
    if (hour < 1 || hour > 12) return false;
    // The remainder turns 12 into 0 before PM adds 12: 12 AM gives 0, 12 PM gives 12 and 3 PM
    // gives 15.
    hour = hour % 12 + (ampm == 2 ? 12 : 0);
  }
  p->hour = hour;
  p->minute = parts[1];
  p->second = parts[2];
  return true;
}

bool ConvParseDate(std::string_view text, DATE* out) {
  text = ConvTrim(text);
  vm::com::DateParts p;
  std::string_view datePart = text;
  std::string_view timePart;
  const std::size_t sep = text.find_first_of(" T");
  const bool hasDateSeparator = text.find('/') != std::string_view::npos || text.find('-') != std::string_view::npos;
  // With no slash or hyphen the text can only be a time, and it needs a colon to count as one.
  // This keeps a bare number such as "42" from being read as a date.
  if (!hasDateSeparator) {
    if (text.find(':') == std::string_view::npos || !ConvParseTime(text, &p)) return false;
    return vm::com::DateFromParts(p, out);
  }
  // The first space or T ends the date, so a later space, as before PM, stays in the time part.
  if (sep != std::string_view::npos) {
    datePart = text.substr(0, sep);
    timePart = text.substr(sep + 1);
  }
  int numbers[3];
  // The separator also fixes the order of the numbers: slashes mean month, day, year and hyphens
  // mean year, month, day. "3/14/2020 2:30 PM" becomes month 3, day 14, year 2020, hour 14 and
  // minute 30. Mixed separators fail in the loop below.
  char separator = datePart.find('/') != std::string_view::npos ? '/' : '-';
  const char* cur = datePart.data();
  const char* end = datePart.data() + datePart.size();
  for (int i = 0; i < 3; ++i) {
    auto [ptr, ec] = std::from_chars(cur, end, numbers[i]);
    if (ec != std::errc()) return false;
    cur = ptr;
    if (i < 2) {
      if (cur == end || *cur != separator) return false;
      ++cur;
    }
  }
  if (cur != end) return false;
  if (separator == '/') {
    p.month = numbers[0], p.day = numbers[1], p.year = numbers[2];
  } else {
    p.year = numbers[0], p.month = numbers[1], p.day = numbers[2];
  }
  // Nothing after the date is fine, and p then keeps the time it was created with.
  if (!timePart.empty() && !ConvParseTime(timePart, &p)) return false;
  return vm::com::DateFromParts(p, out);
}

// digits counts significant digits, not decimals. With 15 of them, 1e20 comes out as "1E+20".
std::string ConvFormatReal(double value, int digits) {
  // Handled apart so that negative zero does not print as "-0".
  if (value == 0) return "0";
  char buffer[64];
  auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, digits);
  if (ec != std::errc()) return "0";
  std::string text(buffer, ptr);
  for (char& c : text)
    if (c == 'e') c = 'E';
  return text;
}

std::string ConvFormatDate(DATE date) {
  vm::com::DateParts p;
  // Empty text is the failure signal, which ConvToText reports as an overflow.
  if (!vm::com::PartsFromDate(date, &p)) return std::string();
  // A whole part of 0 means a time without a date. So 0.5 gives "12:00:00 PM" alone, and 0 gives
  // "12:00:00 AM" rather than nothing.
  const bool noDate = static_cast<long long>(date) == 0;
  const bool noTime = p.hour == 0 && p.minute == 0 && p.second == 0;
  char buffer[64];
  std::string text;
  if (!noDate) {
    std::snprintf(buffer, sizeof buffer, "%d/%d/%d", p.month, p.day, p.year);
    text = buffer;
  }
  // Midnight is left out when there is a date, so a date with no time prints as just the date.
  if (noDate || !noTime) {
    // Hours 0 and 12 both show as 12, and 13 shows as 1. The suffix tells the halves of the day
    // apart.
    const int hour12 = p.hour % 12 == 0 ? 12 : p.hour % 12;
    std::snprintf(buffer, sizeof buffer, "%d:%02d:%02d %s", hour12, p.minute, p.second, p.hour < 12 ? "AM" : "PM");
    if (!text.empty()) text += ' ';
    text += buffer;
  }
  return text;
}

// The value a by-reference variant points at, as a plain variant that borrows its storage.
HRESULT ConvDereference(const VARIANT* src, VARIANT* out) {
  // A variant may refer to another that is itself a reference, so the chain is followed until
  // something else turns up.
  while (src->vt == (VT_BYREF | VT_VARIANT)) {
    if (!src->pvarVal) return E_INVALIDARG;
    src = src->pvarVal;
  }
  // This is a bitwise copy that takes no references, so the caller must not clear it. Doing so
  // would release what the source still owns.
  if (!(src->vt & VT_BYREF)) {
    *out = *src;
    return S_OK;
  }
  // The reference pointers share one storage slot, so this single null test covers each of the
  // reads below.
  if (!src->byref) return E_INVALIDARG;
  VariantInit(out);
  out->vt = static_cast<VARTYPE>(src->vt & ~VT_BYREF);
  if (out->vt & VT_ARRAY) {
    out->parray = *src->pparray;
    return S_OK;
  }
  switch (out->vt) {
    case VT_I1: out->cVal = *src->pcVal; break;
    case VT_UI1: out->bVal = *src->pbVal; break;
    case VT_I2: out->iVal = *src->piVal; break;
    case VT_UI2: out->uiVal = *src->puiVal; break;
    case VT_BOOL: out->boolVal = *src->pboolVal; break;
    case VT_I4: out->lVal = *src->plVal; break;
    case VT_UI4: out->ulVal = *src->pulVal; break;
    case VT_INT: out->intVal = *src->pintVal; break;
    case VT_UINT: out->uintVal = *src->puintVal; break;
    case VT_ERROR: out->scode = *src->pscode; break;
    case VT_I8: out->llVal = *src->pllVal; break;
    case VT_UI8: out->ullVal = *src->pullVal; break;
    case VT_R4: out->fltVal = *src->pfltVal; break;
    case VT_R8: out->dblVal = *src->pdblVal; break;
    case VT_DATE: out->date = *src->pdate; break;
    case VT_BSTR: out->bstrVal = *src->pbstrVal; break;
    case VT_DISPATCH: out->pdispVal = *src->ppdispVal; break;
    case VT_UNKNOWN: out->punkVal = *src->ppunkVal; break;
    default: return DISP_E_BADVARTYPE;
  }
  return S_OK;
}

// The number a plain value stands for.
HRESULT ConvToNumber(const VARIANT& v, ConvNumber* n) {
  // Each case sets only the fields it needs, so n must arrive freshly constructed.
  switch (v.vt) {
    case VT_EMPTY: n->whole = 0; return S_OK;
    case VT_I1: n->whole = v.cVal; return S_OK;
    case VT_UI1: n->whole = v.bVal; return S_OK;
    case VT_I2: n->whole = v.iVal; return S_OK;
    case VT_UI2: n->whole = v.uiVal; return S_OK;
    case VT_I4: n->whole = v.lVal; return S_OK;
    case VT_UI4: n->whole = v.ulVal; return S_OK;
    case VT_INT: n->whole = v.intVal; return S_OK;
    case VT_UINT: n->whole = v.uintVal; return S_OK;
    case VT_I8: n->whole = v.llVal; return S_OK;
    case VT_UI8:
      // Values above the long long range would turn negative in whole, so they get their own
      // field.
      if (v.ullVal > static_cast<unsigned long long>(std::numeric_limits<long long>::max())) {
        n->isBigUnsigned = true;
        n->bigUnsigned = v.ullVal;
      } else {
        n->whole = static_cast<long long>(v.ullVal);
      }
      return S_OK;
    // Automation's true is -1, and any nonzero boolVal is brought to that value.
    case VT_BOOL: n->whole = v.boolVal ? -1 : 0; return S_OK;
    case VT_R4: n->isReal = true, n->real = v.fltVal; return S_OK;
    case VT_R8: n->isReal = true, n->real = v.dblVal; return S_OK;
    case VT_DATE: n->isReal = true, n->real = v.date; return S_OK;
    case VT_BSTR: {
      const std::string_view text = vm::com::BstrView(v.bstrVal);
      // The order decides how text is read: first as a number, then as True or False, and last as
      // a date. "1/1/1900" stops the number parser at the slash, is neither word, and ends as the
      // date number 2.
      if (ConvParseNumber(text, n)) return S_OK;
      const std::string_view t = ConvTrim(text);
      if (ConvEqualsNoCase(t, "True")) return n->whole = -1, S_OK;
      if (ConvEqualsNoCase(t, "False")) return n->whole = 0, S_OK;
      DATE d;
      if (ConvParseDate(text, &d)) return n->isReal = true, n->real = d, S_OK;
      return DISP_E_TYPEMISMATCH;
    }
    // Error codes and objects have no numeric reading and end up here.
    default: return DISP_E_TYPEMISMATCH;
  }
}

// A whole number in [lo, hi]; reals round half to even.
HRESULT ConvToWhole(const ConvNumber& n, long double lo, long double hi, long long* out) {
  if (n.isBigUnsigned) {
    // Compared before the cast, since a value this large does not fit in long long.
    if (static_cast<long double>(n.bigUnsigned) > hi) return DISP_E_OVERFLOW;
    *out = static_cast<long long>(n.bigUnsigned);
    return S_OK;
  }
  if (!n.isReal) {
    if (n.whole < lo || n.whole > hi) return DISP_E_OVERFLOW;
    *out = n.whole;
    return S_OK;
  }
  // NaN must be caught here because it would pass both range comparisons below, and casting it to
  // an integer is undefined.
  if (!std::isfinite(n.real)) return DISP_E_OVERFLOW;
  // Rounding comes before the range check. For a target of 0 to 255, 255.4 becomes 255 and fits,
  // while 255.5 becomes 256 and overflows. Under the default rounding mode, 2.5 gives 2 and 3.5
  // gives 4.
  const long double rounded = std::nearbyint(static_cast<long double>(n.real));
  if (rounded < lo || rounded > hi) return DISP_E_OVERFLOW;
  *out = static_cast<long long>(rounded);
  return S_OK;
}

HRESULT ConvToText(const VARIANT& v, USHORT flags, std::string* text) {
  switch (v.vt) {
    case VT_EMPTY: text->clear(); return S_OK;
    case VT_BSTR: text->assign(vm::com::BstrView(v.bstrVal)); return S_OK;
    case VT_BOOL:
      // Without the flag a Boolean is written as its number, so true reads "-1".
      if (flags & VARIANT_ALPHABOOL)
        *text = v.boolVal ? "True" : "False";
      else
        *text = v.boolVal ? "-1" : "0";
      return S_OK;
    // A float has only about 7 reliable digits. Printed with 15, the float 0.1 would show as
    // 0.100000001490116.
    case VT_R4: *text = ConvFormatReal(v.fltVal, 7); return S_OK;
    case VT_R8: *text = ConvFormatReal(v.dblVal, 15); return S_OK;
    case VT_DATE:
      *text = ConvFormatDate(v.date);
      return text->empty() ? DISP_E_OVERFLOW : S_OK;
    // Formatted directly, because the default case prints n.whole, which cannot hold the upper
    // half of this type's range.
    case VT_UI8: *text = std::to_string(v.ullVal); return S_OK;
    // Only whole-number types get this far with success, so reading n.whole alone is enough.
    default: {
      ConvNumber n;
      const HRESULT hr = ConvToNumber(v, &n);
      if (FAILED(hr)) return hr;
      *text = std::to_string(n.whole);
      return S_OK;
    }
  }
}

// Converts a plain (not by-reference) value into result.
HRESULT ConvPlain(const VARIANT& v, USHORT flags, VARTYPE vt, VARIANT* result) {
  VariantInit(result);
  // The same type needs no conversion, but a bitwise copy is right only for values that own
  // nothing. Strings, arrays and interfaces go on below to get a copy or reference of their own.
  if (v.vt == vt && !(vt & VT_ARRAY) && vt != VT_BSTR && vt != VT_DISPATCH && vt != VT_UNKNOWN) {
    *result = v;
    return S_OK;
  }
  if (vt & VT_ARRAY) {
    // Arrays are never converted element by element: the type must match exactly, and the result
    // is then a full copy.
    if (v.vt != vt) return DISP_E_TYPEMISMATCH;
    result->vt = vt;
    return SafeArrayCopy(v.parray, &result->parray);
  }
  if (v.vt & VT_ARRAY) return DISP_E_TYPEMISMATCH;
  // Null converts only to null. It does not become 0 or empty text.
  if (v.vt == VT_NULL) return vt == VT_NULL ? (result->vt = VT_NULL, S_OK) : DISP_E_TYPEMISMATCH;

  switch (vt) {
    // Arrays and null have already been refused, and result was initialised as empty, so there is
    // nothing left to do.
    case VT_EMPTY: return S_OK;
    case VT_NULL: return DISP_E_TYPEMISMATCH;
    case VT_ERROR:
      if (v.vt != VT_ERROR) return DISP_E_TYPEMISMATCH;
      *result = v;
      return S_OK;
    case VT_BSTR: {
      if (v.vt == VT_ERROR || v.vt == VT_DISPATCH || v.vt == VT_UNKNOWN) return DISP_E_TYPEMISMATCH;
      std::string text;
      const HRESULT hr = ConvToText(v, flags, &text);
      if (FAILED(hr)) return hr;
      result->bstrVal = vm::com::AllocBstr(text);
      // The type is set only after this test, so a failed allocation leaves result empty with
      // nothing to release.
      if (!result->bstrVal) return E_OUTOFMEMORY;
      result->vt = VT_BSTR;
      return S_OK;
    }
    case VT_DISPATCH:
    case VT_UNKNOWN: {
      if (v.vt != VT_DISPATCH && v.vt != VT_UNKNOWN) return DISP_E_TYPEMISMATCH;
      IUnknown* object = v.vt == VT_DISPATCH ? static_cast<IUnknown*>(v.pdispVal) : v.punkVal;
      // A null object stays null and just takes the requested type, as there is nothing to query.
      if (!object) {
        result->vt = vt;
        return S_OK;
      }
      void* p = nullptr;
      const HRESULT hr = object->QueryInterface(vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown, &p);
      if (FAILED(hr)) return hr;
      result->vt = vt;
      // QueryInterface has already added the reference that result now owns. byref shares its
      // storage with pdispVal and punkVal, so one assignment serves both types.
      result->byref = p;
      return S_OK;
    }
    case VT_BOOL: {
      if (v.vt == VT_BSTR) {
        const std::string_view t = ConvTrim(vm::com::BstrView(v.bstrVal));
        // The words are tried first. Other text goes to ConvToNumber, so "2" is true and "0" is
        // false.
        if (ConvEqualsNoCase(t, "True") || ConvEqualsNoCase(t, "#TRUE#")) return result->vt = VT_BOOL, result->boolVal = VARIANT_TRUE, S_OK;
        if (ConvEqualsNoCase(t, "False") || ConvEqualsNoCase(t, "#FALSE#")) return result->vt = VT_BOOL, result->boolVal = VARIANT_FALSE, S_OK;
      }
      ConvNumber n;
      const HRESULT hr = ConvToNumber(v, &n);
      if (FAILED(hr)) return hr;
      result->vt = VT_BOOL;
      // Reals are tested without rounding, so 0.4 counts as true even though it would round to 0
      // as a whole number.
      result->boolVal = (n.isReal ? n.real != 0 : n.isBigUnsigned ? true : n.whole != 0) ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
    }
    case VT_R4:
    case VT_R8:
    case VT_DATE: {
      ConvNumber n;
      // For a date target, text is tried as a date before it is tried as a number. "2" has no date
      // separator or colon, so it falls through and becomes the date numbered 2.
      if (vt == VT_DATE && v.vt == VT_BSTR) {
        DATE d;
        if (ConvParseDate(vm::com::BstrView(v.bstrVal), &d)) return result->vt = VT_DATE, result->date = d, S_OK;
      }
      const HRESULT hr = ConvToNumber(v, &n);
      if (FAILED(hr)) return hr;
      const double x = n.AsReal();
      if (vt == VT_R4) {
        // Only finite values are checked against the float range. Infinity passes through, as a
        // float can hold it.
        if (std::isfinite(x) && std::fabs(x) > FLT_MAX) return DISP_E_OVERFLOW;
        return result->vt = VT_R4, result->fltVal = static_cast<float>(x), S_OK;
      }
      if (vt == VT_DATE) {
        // The upper limit is exclusive so that times during the last day still fit: 2958465.75
        // passes and 2958466 does not.
        if (!std::isfinite(x) || x < -657434.0 || x >= 2958466.0) return DISP_E_OVERFLOW;
        return result->vt = VT_DATE, result->date = x, S_OK;
      }
      return result->vt = VT_R8, result->dblVal = x, S_OK;
    }
    default: break;
  }

  // Whole-number targets.
  ConvNumber n;
  // The remaining targets all hold whole numbers, so the source is reduced to a number once and
  // then checked against each type's range.
  HRESULT hr = ConvToNumber(v, &n);
  if (FAILED(hr)) return hr;
  long long w = 0;
  const bool fromBool = v.vt == VT_BOOL;
  switch (vt) {
    case VT_I1: hr = ConvToWhole(n, -128, 127, &w); if (SUCCEEDED(hr)) result->cVal = static_cast<CHAR>(w); break;
    case VT_I2: hr = ConvToWhole(n, -32768, 32767, &w); if (SUCCEEDED(hr)) result->iVal = static_cast<SHORT>(w); break;
    case VT_I4:
    // VT_INT also goes through lVal, since intVal shares the same storage in the union.
    case VT_INT: hr = ConvToWhole(n, -2147483648.0L, 2147483647.0L, &w); if (SUCCEEDED(hr)) result->lVal = static_cast<LONG>(w); break;
    case VT_I8: hr = ConvToWhole(n, -9223372036854775808.0L, 9223372036854775807.0L, &w); if (SUCCEEDED(hr)) result->llVal = w; break;
    case VT_UI1:
      // True is -1 and would fail the range check for unsigned types. The cast keeps its bits
      // instead, giving 255 here, while a VT_I2 of -1 still overflows.
      if (fromBool) { result->bVal = static_cast<BYTE>(n.whole); break; }
      hr = ConvToWhole(n, 0, 255, &w); if (SUCCEEDED(hr)) result->bVal = static_cast<BYTE>(w); break;
    case VT_UI2:
      if (fromBool) { result->uiVal = static_cast<USHORT>(n.whole); break; }
      hr = ConvToWhole(n, 0, 65535, &w); if (SUCCEEDED(hr)) result->uiVal = static_cast<USHORT>(w); break;
    case VT_UI4:
    case VT_UINT:
      if (fromBool) { result->ulVal = static_cast<ULONG>(n.whole); break; }
      hr = ConvToWhole(n, 0, 4294967295.0L, &w); if (SUCCEEDED(hr)) result->ulVal = static_cast<ULONG>(w); break;
    case VT_UI8:
      if (fromBool) { result->ullVal = static_cast<ULONGLONG>(n.whole); break; }
      // Such a value already has the target's type, and ConvToWhole could not return it through a
      // signed result.
      if (n.isBigUnsigned) { result->ullVal = n.bigUnsigned; break; }
      // ConvToWhole returns a signed 64-bit number, so reals are rounded and checked here against
      // the full unsigned range.
      if (n.isReal) {
        if (!std::isfinite(n.real)) { hr = DISP_E_OVERFLOW; break; }
        const long double r = std::nearbyint(static_cast<long double>(n.real));
        if (r < 0 || r > 18446744073709551615.0L) { hr = DISP_E_OVERFLOW; break; }
        result->ullVal = static_cast<ULONGLONG>(r);
        break;
      }
      if (n.whole < 0) { hr = DISP_E_OVERFLOW; break; }
      result->ullVal = static_cast<ULONGLONG>(n.whole);
      break;
    default: return DISP_E_BADVARTYPE;
  }
  if (FAILED(hr)) return hr;
  // Setting the type last means that a failed conversion leaves result empty.
  result->vt = vt;
  return S_OK;
}

}  // namespace

// The locale is ignored, so results match VariantChangeType for every LCID.
HRESULT VariantChangeTypeEx(VARIANT* dest, const VARIANT* src, LCID, USHORT flags, VARTYPE vt) {
  return VariantChangeType(dest, src, flags, vt);
}

// The source is first dereferenced, an object is then replaced by its default property, and
// ConvPlain builds the result. dest changes only after all of that has succeeded, so it may be the
// same variant as src.
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT flags, VARTYPE vt) {
  if (!dest || !src) return E_INVALIDARG;
  if (vt & VT_BYREF) return DISP_E_BADVARTYPE;
  // The array bit is stripped so that unsupported element types are refused for arrays too.
  // VT_VARIANT is the exception: it is refused alone but allowed as an array.
  const VARTYPE base = vt & VT_TYPEMASK;
  if ((base == VT_VARIANT && !(vt & VT_ARRAY)) || base == VT_CY || base == VT_DECIMAL || (vt & VT_VECTOR) || base > VT_UINT || base == 15)
    return DISP_E_BADVARTYPE;

  VARIANT plain;
  HRESULT hr = ConvDereference(src, &plain);
  if (FAILED(hr)) return hr;

  // An object stands for its value property unless told otherwise.
  vm::com::Variant valueHolder;
  if ((plain.vt == VT_DISPATCH) && vt != VT_DISPATCH && vt != VT_UNKNOWN && !(flags & VARIANT_NOVALUEPROP)) {
    if (!plain.pdispVal) return DISP_E_TYPEMISMATCH;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    hr = plain.pdispVal->Invoke(DISPID_VALUE, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &valueHolder,
                                nullptr, nullptr);
    // An object without a default property simply cannot be converted, so that error becomes a
    // type mismatch. Other errors pass through unchanged.
    if (FAILED(hr)) return hr == DISP_E_MEMBERNOTFOUND ? DISP_E_TYPEMISMATCH : hr;
    // Only one level is followed: a default property that is itself an object is refused rather
    // than queried again.
    if (valueHolder.vt == VT_DISPATCH) return DISP_E_TYPEMISMATCH;
    // plain borrows from valueHolder without copying, so valueHolder is declared outside this
    // block and lives until the conversion is done.
    plain = valueHolder;
  }

  VARIANT result;
  hr = ConvPlain(plain, flags, vt, &result);
  // Returning here leaves dest with its old value.
  if (FAILED(hr)) return hr;
  // result owns its strings, arrays and references, so clearing dest (which may be src) is safe.
  hr = VariantClear(dest);
  // dest may hold a locked array that cannot be cleared. The new value then has no owner and must
  // be released.
  if (FAILED(hr)) {
    VariantClear(&result);
    return hr;
  }
  *dest = result;
  return S_OK;
}

namespace vm::com {

// A failed conversion gives empty text, so callers cannot tell null or an array from a truly empty
// value. Booleans come out as words.
std::string VariantToString(const VARIANT& v) {
  Variant text;
  if (FAILED(VariantChangeType(&text, &v, VARIANT_ALPHABOOL, VT_BSTR))) return std::string();
  return std::string(BstrView(text.bstrVal));
}

}  // namespace vm::com
