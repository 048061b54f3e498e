/*
 * Describes the options in one constant table and answers questions about them: lookup by id or
 * name, display names, range checks and the arithmetic for hash table sizes. An index computed at
 * compile time maps an id to its row, and FindOption goes through it, while the search by name
 * walks the table. The range texts are parsed anew at each OptionValueInRange call.
 */
#include <array>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <strings.h>

#include "VornCompiler/Options.h"

namespace vm::compiler {

namespace {

constexpr OptionKind B = OptionKind::Bool;
constexpr OptionKind I = OptionKind::Int;
constexpr OptionStorage C = OptionStorage::Copy;
constexpr OptionStorage E = OptionStorage::Engine;

// Row order matters: LoadPlatformOptions walks the table backwards, so a row placed above
// "Compatibility mode" would be applied after its presets. The names double as registry value
// names, so renaming one detaches it from stored settings.
constexpr OptionDescriptor kTable[] = {
    {"Compatibility mode", 43, I, 5000, "0,5000,5400,5500,6000", 2, C},
    {"Legacy keywords", 23, B, 0, "0-1", 8, C},
    {"Vorn v5.5 keywords", 25, B, 1, "0-1", 8, C},
    {"Allow abbreviated keywords", 27, B, 1, "0-1", 8, C},
    {"Optimisation level", 0, I, 2, "0-4", 1, C},
    {"Allow C format strings", 6, B, 0, "0-1", 1, C},
    {"Line tracking mode", 8, I, 1, "0-2", 1, C},
    {"Enable watch window support", 9, B, 1, "0-1", 1, C},
    {"Array base", 14, I, 1, "0-1", 1, C},
    {"Use ByRef as default parameter passing mechanism", 16, B, 1, "0-1", 1, C},
    {"Default string size in characters", 28, I, 64, "0-65535", 1, C},
    {"Automatically initialise local variables", 48, B, 0, "0-1", 1, C},
    {"Chr returns string", 50, B, 1, "0-1", 1, C},
    {"Promote characters to string", 51, B, 0, "0-1", 1, C},
    {"Allow dynamic modules inside any static module", 52, B, 1, "0-1", 1, C},
    {"Maximum number of errors", 7, I, 100, "1-2147483647", 3, C},
    {"Errors per statement", 26, I, 1, "1-2147483647", 3, C},
    {"Global warning level", 5, I, 1, "0-2", 3, C},
    {"Legacy feature warning level", 1, I, 1, "0-2", 3, C},
    {"Declaration hidden warning level", 2, I, 1, "0-2", 3, C},
    {"Declaration unused warning level", 3, I, 1, "0-2", 3, C},
    {"Precision loss warning level", 4, I, 1, "0-2", 3, C},
    {"Temporary used warning level", 13, I, 1, "0-2", 3, C},
    {"Optional parameter warning level", 29, I, 1, "0-2", 3, C},
    {"Legacy parameter warning level", 30, I, 1, "0-2", 3, C},
    {"Function return variable not set warning level", 38, I, 1, "0-2", 3, C},
    {"Declaration hides predefined warning level", 39, I, 2, "0-2", 3, C},
    {"LHS/RHS parameter mismatch warning level", 46, I, 1, "0-2", 3, C},
    {"Floating-point equality test warning level", 47, I, 1, "0-2", 3, C},
    {"Brace usage warning level", 49, I, 1, "0-2", 3, C},
    {"Case already exists warning level", 58, I, 1, "0-2", 3, C},
    {"Character case", 10, I, 0, "0-2", 4, C},
    {"Zero pad numeric output", 11, B, 0, "0-1", 4, C},
    {"InKey mode", 12, I, 1, "0-1", 4, C},
    {"Error in error event is fatal", 41, B, 1, "0-1", 4, C},
    {"Error registers", 42, I, 1, "0-2", 4, C},
    {"Convert VML functions to uppercase", 37, B, 1, "0-1", 5, E},
    {"Hash table initial size", 54, I, 5, "2-2147483647", 5, E},
    {"Hash table maximum size", 55, I, 0, "0,2-2147483647", 5, E},
    {"Hash table resize threshold", 56, I, 3, "2-2147483647", 5, E},
    {"Show compilation statistics", 57, B, 0, "0-1", 5, E},
    {"Comment column alignment", 19, I, 32, "1-2147483647", 6, E},
    {"Indentation depth", 20, I, 2, "0-2147483647", 6, E},
    {"Module separation", 21, I, 3, "0-2147483647", 6, E},
    {"Case separation", 34, I, 1, "0-2147483647", 6, E},
    {"Reorder declarations", 31, B, 1, "0-1", 6, E},
    {"Bracketing method", 32, I, 3, "0-5", 6, E},
    {"Apply conversions", 36, B, 1, "0-1", 6, E},
    {"Group adjacent comments only", 45, B, 1, "0-1", 6, E},
    {"Convert single-line If statements to block form", 61, B, 0, "0-1", 6, E},
    {"Inline assembler", 15, B, 0, "0-1", 0, C},
    {"Validate symbol table", 33, B, 0, "0-1", 0, E},
    {"Maximum number of tasks", 18, I, 0, "0-65535", 7, E},
    {"Data transformation codes", 17, I, 0, "", 7, E},
    {"Transform API telegram data", 22, B, 0, "0-1", 7, E},
};
static_assert(std::size(kTable) == 55);

// AccessOption indexes the option sets by id without a further check once a row is found, so a row
// whose id lies outside them stops the build.
constexpr bool IdsWithinTheOptionSet() {
  for (const OptionDescriptor& d : kTable) {
    if (d.id < 0 || d.id >= opt::IdCount) return false;
  }
  return true;
}
static_assert(IdsWithinTheOptionSet());

// The row of each id, -1 for ids without one: options are read on every token and check.
constexpr std::array<int8_t, opt::IdCount> kRowOfId = [] {
  std::array<int8_t, opt::IdCount> rows{};
  // Row 0 is a real row, so -1 has to mark the gaps. An int8_t index limits the table to 128 rows.
  rows.fill(-1);
  for (size_t i = 0; i < std::size(kTable); ++i) {
    const auto id = static_cast<size_t>(kTable[i].id);
    // The first row wins if an id appears twice.
    if (rows[id] < 0) rows[id] = static_cast<int8_t>(i);
  }
  return rows;
}();

}  // namespace

std::span<const OptionDescriptor> OptionTable() { return kTable; }

const OptionDescriptor* FindOption(int32_t id) {
  if (id < 0 || id >= opt::IdCount) return nullptr;
  const int8_t row = kRowOfId[static_cast<size_t>(id)];
  return row >= 0 ? &kTable[row] : nullptr;
}

const OptionDescriptor* FindOptionByName(std::string_view name) {
  for (const OptionDescriptor& d : kTable) {
    // The lengths must agree first: strncasecmp compares no more than name.size() characters, so
    // "Array" would otherwise match "Array base".
    if (std::string_view(d.name).size() == name.size() &&
        strncasecmp(d.name, name.data(), name.size()) == 0) {
      return &d;
    }
  }
  return nullptr;
}

// Categories 0 and 7 have no name and yield an empty view.
std::string_view OptionCategoryName(int32_t category) {
  switch (category) {
    case 1: return "Code generation";
    case 2: return "Compatibility";
    case 3: return "Errors/warnings";
    case 4: return "Run-time";
    case 5: return "Configuration";
    case 6: return "Listing generation";
    case 8: return "Keyword support";
    default: return {};
  }
}

std::string_view OptionKindName(OptionKind kind) {
  switch (kind) {
    case OptionKind::Bool: return "Bool";
    case OptionKind::Int: return "Int";
    case OptionKind::Float: return "Float";
    case OptionKind::String: return "String";
  }
  return {};
}

// A range is a comma-separated list of single values and low-high spans; an empty one accepts
// everything. With "0,2-2147483647", 0 matches the first item, 1 matches neither and 2 matches the
// second.
bool OptionValueInRange(std::string_view range, int32_t value) {
  if (range.empty()) return true;
  // strtol needs a terminated string, which a string_view does not promise.
  const std::string text(range);
  const char* p = text.c_str();
  while (true) {
    char* end = nullptr;
    const long low = std::strtol(p, &end, 10);
    long high = low;
    if (*end == '-') high = std::strtol(end + 1, &end, 10);
    if (value >= low && value <= high) return true;
    const char* comma = std::strchr(end, ',');
    if (comma == nullptr) return false;
    p = comma + 1;
  }
}

// Trial division up to the square root, in 64 bits so that neither the candidate nor the square
// overflows. The prime after 2147483647 no longer fits the result and comes back negative, which
// GrownBucketCount checks for with next > n.
int32_t NextPrimeAfter(int32_t n) {
  for (int64_t candidate = static_cast<int64_t>(n) + 1;; ++candidate) {
    // 2 is passed over, so the prime after 1 is 3.
    if (candidate == 2) continue;
    bool prime = true;
    for (int64_t divisor = 2; divisor * divisor <= candidate; ++divisor) {
      if (candidate % divisor == 0) {
        prime = false;
        break;
      }
    }
    if (prime) return static_cast<int32_t>(candidate);
  }
}

// Finds the largest prime within both count * threshold and maximum. From 5 with threshold 3 and
// no maximum the limit is 15, and the steps 7, 11, 13 end at 13; a maximum of 12 ends at 11. With
// no prime in reach, count comes back unchanged.
int32_t GrownBucketCount(int32_t count, int32_t threshold, int32_t maximum) {
  int64_t c = static_cast<int64_t>(count) * threshold;
  if (maximum > 0) {
    if (count >= maximum) return count;
    if (maximum < c) c = maximum;
  }
  int32_t n = count;
  for (int32_t next = NextPrimeAfter(n); next > n && next <= c; next = NextPrimeAfter(n)) n = next;
  return n;
}

}  // namespace vm::compiler

namespace vm::compiler {

// Base 0 lets the prefix choose the radix: "0x10" is 16 and "010" is 8. Text that does not start
// with a number gives 0, and values outside 32 bits are clamped, so "3000000000" becomes
// 2147483647.
int32_t OptionStatementValue(std::string_view text) {
  const std::string digits(text);
  const long long value = std::strtoll(digits.c_str(), nullptr, 0);
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

}  // namespace vm::compiler
