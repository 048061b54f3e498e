// The names of symbol classes, types and default-parameter kinds that the symbol-table file uses.
#include <cctype>
#include <istream>
#include <iterator>
#include <string>

#include "VornCompiler/Symbol.h"

namespace vm::compiler {

namespace {

// An entry's position is the number it stands for, so the order must not change. A list shorter
// than the declared count would leave null pointers at the end, which the writer and the reader
// would then use.
constexpr const char* kSymbolClasses[kSymbolClassCount] = {
    "NoClass", "Literal", "Constant", "Variable", "Subroutine", "Function", "Task",     "Event",
    "Label",   "Define",  "VML",      "Operator", "Startup",    "Block",    "DriveMacro", "Shutdown"};
constexpr const char* kTypes[kTypeCount] = {"Void",      "Integer", "Float",      "String",
                                            "SizedString", "Time",  "Structure",  "Character",
                                            "TaskStatus", "Semaphore", "Bitrange", "Boolean"};
// Some of these names contain a space, which the word reader below could not take in as one name.
constexpr const char* kDefaultParameterKinds[kDefaultParameterKindCount] = {"None", "Axis", "Axis array", "Axis call",
                                                                          "Bank", "Bus",  "Node"};

template <size_t N>
std::ostream& WriteEntry(std::ostream& out, const char* const (&table)[N], int32_t index) {
  // An index outside the table writes nothing and leaves the stream's state alone.
  if (index >= 0 && static_cast<size_t>(index) < N) out << table[index];
  return out;
}

// Reads one word and turns it into its position in the table, comparing with SameName.
template <size_t N>
std::istream& ReadEntry(std::istream& in, const char* const (&table)[N], int32_t& index) {
  std::string word;
  in >> std::ws;
  // Stops after 15 characters, more than the longest name here needs; the rest of a longer word
  // stays in the stream.
  while (word.size() < 15 && in.good()) {
    const int c = in.peek();
    // Peeking leaves the space that ends the word unread for the next reader.
    if (c == std::char_traits<char>::eof() || std::isspace(c) != 0) break;
    word.push_back(static_cast<char>(in.get()));
  }
  // An unknown word gives the table's size, one past the last valid index, and does not fail the
  // stream. Callers must test for it; WriteEntry prints nothing for it.
  index = static_cast<int32_t>(N);
  for (size_t i = 0; i < N; ++i) {
    if (SameName(word, table[i])) {
      index = static_cast<int32_t>(i);
      break;
    }
  }
  return in;
}

}  // namespace

std::ostream& WriteSymbolClass(std::ostream& out, int32_t index) { return WriteEntry(out, kSymbolClasses, index); }
std::ostream& WriteType(std::ostream& out, int32_t index) { return WriteEntry(out, kTypes, index); }
std::ostream& WriteDefaultParameterKind(std::ostream& out, int32_t index) {
  return WriteEntry(out, kDefaultParameterKinds, index);
}
std::istream& ReadSymbolClass(std::istream& in, int32_t& index) { return ReadEntry(in, kSymbolClasses, index); }
std::istream& ReadType(std::istream& in, int32_t& index) { return ReadEntry(in, kTypes, index); }

}  // namespace vm::compiler
