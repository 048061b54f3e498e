/*
 * Moves named values between variables and a property bag, in whichever direction the
 * CPropExchange is set. Each PX_ function ends in Exchange, which writes the variable when saving
 * and, when loading, reads it converted to the wanted type or uses a default. A false result means
 * that a default was used while loading. The bag lower-cases names before each lookup, so their
 * case does not matter.
 */
#include "platform/com/PropExchange.h"

#include <algorithm>
#include <cctype>

namespace vm::com {

namespace {

std::string Key(std::string_view name) {
  std::string key(name);
  // The lambda takes unsigned char because tolower is undefined for negative values, which plain
  // char can hold.
  std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
  return key;
}

// Reads the named value converted to the type; false when absent or not convertible.
bool ReadAs(const PropertyBag& bag, std::string_view name, VARTYPE type, Variant& out) {
  Variant raw;
  if (!bag.Read(name, raw)) return false;
  return SUCCEEDED(VariantChangeType(&out, &raw, 0, type));
}

// load turns a converted Variant into a T, and make does the reverse for saving. The default plays
// no part in saving.
template <class T, class Load, class Make>
bool Exchange(CPropExchange& px, std::string_view name, T& value, const T& defaultValue, VARTYPE type, Load load,
              Make make) {
  if (!px.IsLoading()) {
    Variant v = make(value);
    px.Bag().Write(name, v);
    return true;
  }
  Variant v;
  // A stored value that will not convert, such as the text "abc" read as a VT_I4, is treated like
  // a missing one.
  if (!ReadAs(px.Bag(), name, type, v)) {
    value = defaultValue;
    return false;
  }
  value = load(v);
  return true;
}

}  // namespace

bool PropertyBag::Read(std::string_view name, Variant& value) const {
  auto it = m_values.find(Key(name));
  if (it == m_values.end()) return false;
  value = it->second;
  return true;
}

void PropertyBag::Write(std::string_view name, const VARIANT& value) { m_values[Key(name)] = Variant(value); }

bool PropertyBag::Has(std::string_view name) const { return m_values.count(Key(name)) != 0; }

void PropertyBag::Remove(std::string_view name) { m_values.erase(Key(name)); }

// Loading returns the stored version, or defaultVersion if there is none. Saving writes version
// and returns it.
DWORD CPropExchange::ExchangeVersion(DWORD version, DWORD defaultVersion) {
  LONG stored = static_cast<LONG>(version);
  if (m_loading) {
    PX_Long(*this, "_Version", stored, static_cast<LONG>(defaultVersion));
  } else {
    PX_Long(*this, "_Version", stored, stored);
  }
  m_version = static_cast<DWORD>(stored);
  return m_version;
}

bool PX_Bool(CPropExchange& px, std::string_view name, BOOL& value, BOOL defaultValue) {
  return Exchange(
      px, name, value, defaultValue, VT_BOOL, [](const Variant& v) { return v.boolVal ? TRUE : FALSE; },
      [](BOOL b) { return Variant(b != FALSE); });
}

bool PX_Short(CPropExchange& px, std::string_view name, SHORT& value, SHORT defaultValue) {
  return Exchange(
      px, name, value, defaultValue, VT_I2, [](const Variant& v) { return v.iVal; }, [](SHORT s) { return Variant(s); });
}

bool PX_Long(CPropExchange& px, std::string_view name, LONG& value, LONG defaultValue) {
  return Exchange(
      px, name, value, defaultValue, VT_I4, [](const Variant& v) { return v.lVal; }, [](LONG l) { return Variant(l); });
}

bool PX_ULong(CPropExchange& px, std::string_view name, ULONG& value, ULONG defaultValue) {
  // Kept as the same 32 bits in a signed value, so colours above 0x7FFFFFFF survive.
  LONG bits = static_cast<LONG>(value);
  // The default takes the same cast: 0x80000005 travels as -2147483643 and is turned back below.
  const bool found = PX_Long(px, name, bits, static_cast<LONG>(defaultValue));
  value = static_cast<ULONG>(bits);
  return found;
}

bool PX_String(CPropExchange& px, std::string_view name, std::string& value, std::string_view defaultValue) {
  // Exchange deduces one type T from both the value and the default, so the view has to become a
  // std::string.
  const std::string fallback(defaultValue);
  return Exchange(
      px, name, value, fallback, VT_BSTR, [](const Variant& v) { return std::string(BstrView(v.bstrVal)); },
      [](const std::string& s) { return Variant(s); });
}

bool PX_Font(CPropExchange& px, std::string_view name, FontDesc& value, const FontDesc& defaultValue) {
  const std::string base(name);
  // The ".Name" entry stands for the font as a whole: without it, the default replaces every part
  // at once.
  if (px.IsLoading() && !px.Bag().Has(base + ".Name")) {
    value = defaultValue;
    return false;
  }
  bool ok = PX_String(px, base + ".Name", value.name, defaultValue.name);
  Exchange(
      px, base + ".Size", value.points, defaultValue.points, VT_R8, [](const Variant& v) { return v.dblVal; },
      [](double d) { return Variant(d); });
  // The call stands before && so that the weight is still exchanged when the name fell back to its
  // default. Only name and weight affect the result.
  ok = PX_Short(px, base + ".Weight", value.weight, defaultValue.weight) && ok;
  // PX_Bool needs a BOOL to write into, so each style passes through flag.
  BOOL flag = value.italic;
  PX_Bool(px, base + ".Italic", flag, defaultValue.italic);
  value.italic = flag != FALSE;
  flag = value.underline;
  PX_Bool(px, base + ".Underline", flag, defaultValue.underline);
  value.underline = flag != FALSE;
  flag = value.strikethrough;
  PX_Bool(px, base + ".Strikethrough", flag, defaultValue.strikethrough);
  value.strikethrough = flag != FALSE;
  PX_Short(px, base + ".Charset", value.charset, defaultValue.charset);
  return ok;
}

}  // namespace vm::com
