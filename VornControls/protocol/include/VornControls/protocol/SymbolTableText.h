#pragma once
// The lines of a controller's symbol table as the control writes it for a controller that keeps no
// symbol-table file: one line per keyword, event, constant and define, each name left-aligned and
// padded with blanks to 31 characters, every number written after one blank. The caller ends each
// line (CR LF).
//
// A symbol record is the controller's words followed by a NUL-terminated name:
//   keyword  r0 second-list length, r1 first-list length, r2 minimum argument count, r3, r4 the
//            KeywordId, r5 the call group, abs(r0) + abs(r1) list words; name after them
//   event    r0, r1; name at word 2
//   constant r0 type (low 4 bits), r1, r2 the integer value; name at word 3
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vm::vorn {

enum class SymbolClass : int16_t { kKeyword = 1, kEvent = 2, kConstant = 3, kDefine = 4 };

inline constexpr std::size_t kSymbolNameColumn = 31;

// The keyword's abbreviation: its capitals lowered and the digits after its first letter; "-" when
// that gives nothing.
std::string SymbolAbbreviation(std::string_view name);

// The name of a record of class 1 to 3 (bytes as the controller sent them, a whole number of
// words). False when the record is too short for its fixed words or its lists.
bool SymbolRecordName(SymbolClass cls, std::span<const uint8_t> record, std::string& name);

// The line of a keyword, event or constant record, without its line end. 1066 for a record that is
// too short for what it claims, 1157 "Bad symbol table" for a keyword whose name begins with a digit.
int16_t FormatSymbolLine(SymbolClass cls, std::span<const uint8_t> record, std::string& line);

// The line of an event named `name` with the record's two words (digital inputs get one each).
std::string FormatEventLine(std::string_view name, int32_t r0, int32_t r1);

// The line of a define: the name lowered followed by the index (none for -1), " define void 0 " and
// the replacement.
std::string FormatDefineLine(int16_t index, std::string_view name);

}  // namespace vm::vorn
