// Persistent properties of a control: one exchange routine (the control's DoPropExchange) both
// saves its properties into a property bag and loads them back, property by property, with the
// default each property takes when the bag lacks it or holds a value that does not convert.
#pragma once

#include "platform/com/Variant.h"

#include <map>
#include <string>
#include <string_view>

namespace vm::com {

// Named values as a container stores them for one control; names compare without case.
class PropertyBag {
 public:
  bool Read(std::string_view name, Variant& value) const;
  void Write(std::string_view name, const VARIANT& value);
  bool Has(std::string_view name) const;
  void Remove(std::string_view name);
  std::size_t Size() const { return m_values.size(); }
  // Visits every value with its (lower-case) name, in name order.
  template <class F>
  void ForEach(F&& visit) const {
    for (const auto& [name, value] : m_values) visit(name, static_cast<const VARIANT&>(value));
  }

 private:
  std::map<std::string, Variant> m_values;  // by lower-case name
};

// A font as a property: the face, the size in points and the style.
struct FontDesc {
  std::string name = "MS Sans Serif";
  double points = 8.0;
  SHORT weight = 400;  // 400 normal, 700 bold
  bool italic = false;
  bool underline = false;
  bool strikethrough = false;
  SHORT charset = 0;

  bool operator==(const FontDesc&) const = default;
};

class CPropExchange {
 public:
  CPropExchange(PropertyBag& bag, bool loading) : m_bag(bag), m_loading(loading) {}
  bool IsLoading() const { return m_loading; }
  // The version the bag was saved with (loading) or is saved with: the control's version is
  // written when saving; a bag without one reads as defaultVersion.
  DWORD ExchangeVersion(DWORD version, DWORD defaultVersion);
  DWORD GetVersion() const { return m_version; }
  PropertyBag& Bag() { return m_bag; }

 private:
  PropertyBag& m_bag;
  bool m_loading;
  DWORD m_version = 0;
};

// Each exchanges one property: saving writes the value; loading reads it, or sets the default
// (and answers false) when the bag has no usable value.
bool PX_Bool(CPropExchange& px, std::string_view name, BOOL& value, BOOL defaultValue);
bool PX_Short(CPropExchange& px, std::string_view name, SHORT& value, SHORT defaultValue);
bool PX_Long(CPropExchange& px, std::string_view name, LONG& value, LONG defaultValue);
bool PX_ULong(CPropExchange& px, std::string_view name, ULONG& value, ULONG defaultValue);
bool PX_String(CPropExchange& px, std::string_view name, std::string& value, std::string_view defaultValue);
// A font is kept as its parts ("<name>.Name", ".Size", ".Weight", ".Italic", ".Underline",
// ".Strikethrough", ".Charset"); a bag without the face takes the whole default.
bool PX_Font(CPropExchange& px, std::string_view name, FontDesc& value, const FontDesc& defaultValue);

// The stock colours as a control persists them ("ForeColor", "BackColor"): OLE_COLOR values,
// where 0x80000000 + n names system colour n.
using OLE_COLOR = ULONG;

}  // namespace vm::com
