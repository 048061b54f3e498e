/*
 * Exposes a FontDesc as an automation object and reads one back from any IDispatch that answers to
 * the same identifiers. On the serving side the dispatch table routes each property to a getter or
 * setter, and the setters go through Change, which asks the owner's callback before storing. On
 * the reading side ReadFontObject fetches the properties one by one through ReadPart and converts
 * each to the type it needs.
 */
#include "platform/com/FontObject.h"

#include "platform/com/DispatchCall.h"
#include "platform/com/DispatchTable.h"
#include "platform/com/Unknown.h"

namespace vm::com {

namespace {

class FontObject final : public ComObject<FontObject, DispatchImpl<FontObject>> {
 public:
  FontObject(const FontDesc& font, FontChanged onChange) : m_font(font), m_onChange(std::move(onChange)) {}

  static const DispatchTable& GetDispatchTable();

  std::string GetName() const { return m_font.name; }
  void SetName(std::string_view name) { Change([&](FontDesc& f) { f.name = std::string(name); }); }
  DOUBLE GetSize() const { return m_font.points; }
  void SetSize(DOUBLE points) { Change([&](FontDesc& f) { f.points = points; }); }
  // Bold has no field of its own but is derived from the weight. After SetWeight(600) it reads
  // false; SetBold(false) on a weight of 900 stores 400, so the earlier weight is lost.
  bool GetBold() const { return m_font.weight >= 700; }
  void SetBold(bool bold) { Change([&](FontDesc& f) { f.weight = bold ? 700 : 400; }); }
  bool GetItalic() const { return m_font.italic; }
  void SetItalic(bool on) { Change([&](FontDesc& f) { f.italic = on; }); }
  bool GetUnderline() const { return m_font.underline; }
  void SetUnderline(bool on) { Change([&](FontDesc& f) { f.underline = on; }); }
  bool GetStrikethrough() const { return m_font.strikethrough; }
  void SetStrikethrough(bool on) { Change([&](FontDesc& f) { f.strikethrough = on; }); }
  SHORT GetWeight() const { return m_font.weight; }
  void SetWeight(SHORT weight) { Change([&](FontDesc& f) { f.weight = weight; }); }
  SHORT GetCharset() const { return m_font.charset; }
  void SetCharset(SHORT charset) { Change([&](FontDesc& f) { f.charset = charset; }); }

 private:
  template <class F>
  void Change(F edit) {
    // The edit is made on a copy, so if the callback throws, m_font keeps its old value. While the
    // callback runs, the getters still return the old font too.
    FontDesc next = m_font;
    edit(next);
    if (m_onChange) m_onChange(next);  // may refuse by raising
    m_font = next;
  }

  FontDesc m_font;
  FontChanged m_onChange;
};

const DispatchTable& FontObject::GetDispatchTable() {
  // Built on the first call and shared by all font objects; it holds handlers, not the state of
  // one font.
  static const DispatchTable table({
      DispProp("Name", font_dispid::Name, VT_BSTR, Bind<&FontObject::GetName>(), Bind<&FontObject::SetName>()),
      DispProp("Size", font_dispid::Size, VT_R8, Bind<&FontObject::GetSize>(), Bind<&FontObject::SetSize>()),
      DispProp("Bold", font_dispid::Bold, VT_BOOL, Bind<&FontObject::GetBold>(), Bind<&FontObject::SetBold>()),
      DispProp("Italic", font_dispid::Italic, VT_BOOL, Bind<&FontObject::GetItalic>(), Bind<&FontObject::SetItalic>()),
      DispProp("Underline", font_dispid::Underline, VT_BOOL, Bind<&FontObject::GetUnderline>(),
               Bind<&FontObject::SetUnderline>()),
      DispProp("Strikethrough", font_dispid::Strikethrough, VT_BOOL, Bind<&FontObject::GetStrikethrough>(),
               Bind<&FontObject::SetStrikethrough>()),
      DispProp("Weight", font_dispid::Weight, VT_I2, Bind<&FontObject::GetWeight>(), Bind<&FontObject::SetWeight>()),
      DispProp("Charset", font_dispid::Charset, VT_I2, Bind<&FontObject::GetCharset>(), Bind<&FontObject::SetCharset>()),
  });
  return table;
}

// Writes out only when both the read and the conversion succeed, so a failure leaves the value
// already there. T is given explicitly at the calls so that a lambda can convert to the function
// pointer.
template <class T>
bool ReadPart(IDispatch* object, DISPID id, VARTYPE type, T& out, T (*take)(const Variant&)) {
  Variant v;
  if (FAILED(GetProperty(object, id, &v)) || FAILED(v.ChangeType(type))) return false;
  out = take(v);
  return true;
}

}  // namespace

HRESULT CreateFontObject(const FontDesc& font, FontChanged onChange, IDispatch** object) {
  if (!object) return E_POINTER;
  *object = MakeObject<FontObject>(font, std::move(onChange)).Detach();
  return S_OK;
}

bool ReadFontObject(IDispatch* object, FontDesc& font) {
  if (!object) return false;
  // Works on a copy, so a font without a readable name or size leaves the caller's value
  // untouched.
  FontDesc read = font;
  if (!ReadPart<std::string>(object, font_dispid::Name, VT_BSTR, read.name,
                             [](const Variant& v) { return std::string(BstrView(v.bstrVal)); }) ||
      !ReadPart<double>(object, font_dispid::Size, VT_R8, read.points, [](const Variant& v) { return v.dblVal; }))
    return false;
  // From here on a failed read is ignored and the caller's value stays. Bold is not asked for, as
  // the weight comes from Weight alone.
  ReadPart<SHORT>(object, font_dispid::Weight, VT_I2, read.weight, [](const Variant& v) { return v.iVal; });
  auto flag = [](const Variant& v) { return v.boolVal != 0; };
  ReadPart<bool>(object, font_dispid::Italic, VT_BOOL, read.italic, flag);
  ReadPart<bool>(object, font_dispid::Underline, VT_BOOL, read.underline, flag);
  ReadPart<bool>(object, font_dispid::Strikethrough, VT_BOOL, read.strikethrough, flag);
  ReadPart<SHORT>(object, font_dispid::Charset, VT_I2, read.charset, [](const Variant& v) { return v.iVal; });
  font = read;
  return true;
}

}  // namespace vm::com
