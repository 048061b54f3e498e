// List keys of the machine settings: numbers separated by blanks.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "VELDMARK/core/MachineSettings.h"
#include "VELDMARK/core/MachineState.h"

namespace veld {

// Text longer than maxLength is cut without notice, possibly in the middle of a number. A null
// default counts as empty text.
std::string ProfileReadStringAlloc(const char* key, size_t maxLength, const char* defaultText) {
  std::string text =
      GetMachineSettings().GetMachineString(key, defaultText != nullptr ? defaultText : "");
  if (text.size() > maxLength) text.resize(maxLength);
  return text;
}

void ProfileReadBytes(const char* key, unsigned char* bytes, int n, const char* defaultText) {
  const std::string text = ProfileReadStringAlloc(key, 4095, defaultText);
  const char* cursor = text.c_str();
  for (int i = 0; i < n; ++i) {
    char* end = nullptr;
    const long value = std::strtol(cursor, &end, 10);
    // When no number can be read the cursor stays put, so every remaining byte becomes 0 as well:
    // "12 7 x 9" read as four bytes gives 12, 7, 0, 0.
    if (end == cursor) {
      bytes[i] = 0;
      continue;
    }
    // Only the low eight bits are kept, so 300 is stored as 44.
    bytes[i] = static_cast<unsigned char>(value);
    cursor = end;
  }
}

void ProfileReadDoubles(const char* key, int n, double* values, const double* defaults) {
  const std::string text = ProfileReadStringAlloc(key, 4095, "");
  // Defaults apply only when the whole text is blank. A short list is filled with zeros instead:
  // "1.5 2" read as four values gives 1.5, 2, 0, 0.
  if (text.find_first_not_of(" \t") == std::string::npos) {
    for (int i = 0; i < n; ++i) values[i] = defaults != nullptr ? defaults[i] : 0.0;
    return;
  }
  const char* cursor = text.c_str();
  for (int i = 0; i < n; ++i) {
    char* end = nullptr;
    const double value = std::strtod(cursor, &end);
    if (end == cursor) {
      values[i] = 0.0;
      continue;
    }
    values[i] = value;
    cursor = end;
  }
}

bool ProfileWriteDoubles(const char* key, int n, const double* values) {
  std::string text;
  char number[64];
  for (int i = 0; i < n; ++i) {
    // Twelve significant digits are kept, so 1234.56789012345 is written as 1234.56789012.
    std::snprintf(number, sizeof number, "%.12g", values[i]);
    if (i > 0) text += ' ';
    text += number;
  }
  return GetMachineSettings().WriteMachineString(key, text.c_str()) != 0;
}

}  // namespace veld
