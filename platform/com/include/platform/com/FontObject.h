// A font as a dispatch object (the form a control hands out for a font property): Name (0),
// Size (2, points), Bold (3), Italic (4), Underline (5), Strikethrough (6), Weight (7) and
// Charset (8). Its owner may watch every change made through it, and may refuse one by raising
// a dispatch exception; a refused change leaves the object as it was.
#pragma once

#include "platform/com/Dispatch.h"
#include "platform/com/PropExchange.h"

#include <functional>

namespace vm::com {

namespace font_dispid {
inline constexpr DISPID Name = 0;
inline constexpr DISPID Size = 2;
inline constexpr DISPID Bold = 3;
inline constexpr DISPID Italic = 4;
inline constexpr DISPID Underline = 5;
inline constexpr DISPID Strikethrough = 6;
inline constexpr DISPID Weight = 7;
inline constexpr DISPID Charset = 8;
}  // namespace font_dispid

using FontChanged = std::function<void(const FontDesc&)>;

HRESULT CreateFontObject(const FontDesc& font, FontChanged onChange, IDispatch** object);
// Reads a font object's parts through its dispatch interface (any object with those members);
// false when the name or the size cannot be read.
bool ReadFontObject(IDispatch* object, FontDesc& font);

}  // namespace vm::com
