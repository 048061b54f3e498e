/*
 * Helpers for C strings and small text formats: error texts, bounded copying, searching, key=value
 * parsing, labelled lines from a file and time formatting. The functions share no state of their
 * own; error texts come from the string resources. Results go to the caller's buffer, into a
 * std::string, or as a pointer into the searched text. StrDup and StrUnquote instead return malloc
 * memory that the caller must free.
 */
#include "VELDMARK/core/StringServices.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "CoreStrings.h"
#include "VELDMARK/core/ResStrings.h"

namespace veld::detail {
namespace {

int NcErrorStringId(int code) {
  if (code >= 0 && code <= 26) {
    return kNcErrorIdsLow[code];
  }
  // The second range is shifted to start at index 0, so 1024 reads entry 0 and 1063 reads entry
  // 39.
  if (code >= 1024 && code <= 1063) {
    return kNcErrorIdsHigh[code - 1024];
  }
  return 2154;  // "Unknown"
}

bool IsDefaultWordDelimiter(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' ||
         std::ispunct(static_cast<unsigned char>(c)) != 0;
}

// Both pointers must have n readable bytes. The casts matter because toupper is undefined for
// negative char values, which bytes above 127 can be.
bool SameNoCase(const char* a, const char* b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace
}  // namespace veld::detail

const char* nc_error_text(int code) {
  const int id = veld::detail::NcErrorStringId(code);
  // An id of 0 in the tables means the code has no text, so no lookup is made.
  return id == 0 ? "" : LoadResString(id);
}

const char* nc_error_text(int code, char* dst, std::size_t dstSize) {
  const int id = veld::detail::NcErrorStringId(code);
  if (id == 0) {
    return CopyStringLimited(dst, "", dstSize);
  }
  return LoadResString(id, dst, dstSize);
}

char* CopyStringLimited(char* dst, const char* src, std::size_t n) {
  if (dst == nullptr || n == 0) {
    return dst;
  }
  if (src == nullptr) {
    dst[0] = '\0';
    return dst;
  }
  std::size_t length = strnlen(src, n - 1);
  // Runs only when text was really cut. With n = 3 and the bytes 61 C3 A9, length is 2 and src[2]
  // is a continuation byte, so the cut moves back to 1 and only "a" is copied.
  if (length == n - 1 && src[length] != '\0') {
    // Cut before a UTF-8 sequence that would not fit whole.
    std::size_t start = length;
    while (start > 0 && (static_cast<unsigned char>(src[start]) & 0xC0) == 0x80) {
      --start;
    }
    length = start;
  }
  std::memcpy(dst, src, length);
  dst[length] = '\0';
  return dst;
}

char* AppendLong(char* p, long v) {
  const int written = std::sprintf(p, "%ld", v);
  // Points at the terminator, so calls can be chained to build up a line. The caller must provide
  // enough room.
  return p + written;
}

char* StrDup(const char* text) {
  if (text == nullptr) {
    return nullptr;
  }
  const std::size_t size = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(std::malloc(size));
  if (copy != nullptr) {
    std::memcpy(copy, text, size);
  }
  return copy;
}

char* StrUnquote(const char* text) {
  if (text == nullptr) {
    return nullptr;
  }
  // Takes what lies between the first two quotes and ignores the rest: x "a b" y gives a b.
  // Without a complete pair the whole text is copied unchanged.
  const char* open = std::strchr(text, '"');
  const char* close = open == nullptr ? nullptr : std::strchr(open + 1, '"');
  if (close == nullptr) {
    return StrDup(text);
  }
  const std::size_t length = static_cast<std::size_t>(close - open - 1);
  auto* copy = static_cast<char*>(std::malloc(length + 1));
  if (copy != nullptr) {
    std::memcpy(copy, open + 1, length);
    copy[length] = '\0';
  }
  return copy;
}

char* TrimZeros(char* number) {
  // Without a point the zeros are significant: "100" must not become "1".
  if (number == nullptr || std::strchr(number, '.') == nullptr) {
    return number;
  }
  std::size_t length = std::strlen(number);
  while (length > 0 && number[length - 1] == '0') {
    number[--length] = '\0';
  }
  // The point goes only when no decimals are left: "2.500" ends as "2.5", "3.00" as "3".
  if (length > 0 && number[length - 1] == '.') {
    number[--length] = '\0';
  }
  return number;
}

char* FileNamePart(const char* path, char* dst, std::size_t dstSize) {
  const char* start = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '\\' || *p == '/') {
      // Either slash counts, and the last one wins. A path that ends in a separator gives an empty
      // name.
      start = p + 1;
    }
  }
  return CopyStringLimited(dst, start, dstSize);
}

const char* StrFindNoCase(const char* text, const char* s) {
  if (text == nullptr || s == nullptr) {
    return nullptr;
  }
  const std::size_t n = std::strlen(s);
  const std::size_t total = std::strlen(text);
  // Written as a sum because total - n would wrap for a search text longer than the text. An empty
  // search text matches at the start.
  for (std::size_t i = 0; i + n <= total; ++i) {
    if (veld::detail::SameNoCase(text + i, s, n)) {
      return text + i;
    }
  }
  return nullptr;
}

const char* StrFindWord(const char* text, const char* word, const char* delimiters, bool nocase) {
  if (text == nullptr || word == nullptr) {
    return nullptr;
  }
  const std::size_t n = std::strlen(word);
  const std::size_t total = std::strlen(text);
  for (std::size_t i = 0; i + n <= total; ++i) {
    const char* p = text + i;
    const bool match = nocase ? veld::detail::SameNoCase(p, word, n) : std::strncmp(p, word, n) == 0;
    if (!match) {
      continue;
    }
    // Only the character after the match is tested, not the one before it. The end of the text
    // counts as a delimiter, whichever set is passed.
    const char after = p[n];
    if (after == '\0') {
      return p;
    }
    const bool delimited = delimiters == nullptr ? veld::detail::IsDefaultWordDelimiter(after)
                                                 : std::strchr(delimiters, after) != nullptr;
    if (delimited) {
      return p;
    }
  }
  return nullptr;
}

const char* StrFindWordNoCase(const char* text, const char* word, const char* delimiters) {
  return StrFindWord(text, word, delimiters, true);
}

const char* MemFindChar(const char* begin, const char* end, char ch) {
  for (const char* p = begin; p < end; ++p) {
    if (*p == ch) {
      return p;
    }
  }
  return nullptr;
}

bool ParseKeyValue(const char* text, const char* end, const char* name, std::string& value) {
  if (text == nullptr || name == nullptr) {
    return false;
  }
  const std::size_t n = std::strlen(name);
  if (end == nullptr) {
    end = text + std::strlen(text);
  }
  // The strict bound keeps p[n], where the '=' must stand, inside the range.
  for (const char* p = text; p + n < end; ++p) {
    if (!veld::detail::SameNoCase(p, name, n) || p[n] != '=') {
      continue;
    }
    const char* start = p + n + 1;
    if (start < end && (*start == '"' || *start == '\'')) {
      const char* close = MemFindChar(start + 1, end, *start);
      if (close == nullptr) {
        // A quote that is never closed does not end the search; a later occurrence of the name may
        // still match.
        continue;
      }
      value.assign(start + 1, close);
      return true;
    }
    const char* stop = start;
    // An unquoted value ends at one of these characters, so "w=12&h=5" gives "12" for w. strchr
    // also finds the terminator, so a zero byte stops it too.
    while (stop < end && std::strchr(" %&/>", *stop) == nullptr) {
      ++stop;
    }
    value.assign(start, stop);
    return true;
  }
  return false;
}

namespace veld::detail {
namespace {
const char* ReadLabelledLine(std::FILE* file, char buf[127]) {
  buf[0] = '\0';
  if (file == nullptr || std::fgets(buf, 127, file) == nullptr) {
    buf[0] = '\0';
    return nullptr;
  }
  const char* colon = std::strchr(buf, ':');
  return colon == nullptr ? nullptr : colon + 1;
}
}  // namespace
}  // namespace veld::detail

double ReadLabelledNumber(std::FILE* file, char buf[127]) {
  const char* value = veld::detail::ReadLabelledLine(file, buf);
  // Returns 0 for end of file, a line without a colon and a value that is no number, so callers
  // cannot tell these from a real 0.
  return value == nullptr ? 0.0 : std::strtod(value, nullptr);
}

long ReadLabelledInt(std::FILE* file, char buf[127]) {
  const char* value = veld::detail::ReadLabelledLine(file, buf);
  // Base 0 lets the prefix choose the base: "0x1F" reads as 31 and "010" as 8.
  return value == nullptr ? 0L : std::strtol(value, nullptr, 0);
}

std::string TimeFormat(std::time_t time, const char* format) {
  std::tm local{};
  if (format == nullptr || localtime_r(&time, &local) == nullptr) {
    return {};
  }
  // The '#' flag of the formats in stored settings ("%#I:%M %p") drops the leading zero of a
  // number; the C library spells that '-', and takes no '#' before other conversions.
  std::string converted;
  for (const char* p = format; *p != '\0'; ++p) {
    converted.push_back(*p);
    // For "%#I" the '%' is already copied, '#' is skipped and '-' takes its place, giving "%-I".
    // For "%#x" the '#' is just dropped.
    if (*p == '%' && p[1] == '#' && p[2] != '\0') {
      ++p;
      if (std::strchr("dHIjmMSUwWyY", p[1]) != nullptr) converted.push_back('-');
    } else if (*p == '%' && p[1] == '%') {
      converted.push_back(*++p);
    }
  }
  char buffer[129];
  // A result of more than 128 characters does not fit; strftime then returns 0 and the string
  // comes out empty.
  const std::size_t length = std::strftime(buffer, sizeof buffer, converted.c_str(), &local);
  return std::string(buffer, length);
}

std::string TildeToLineBreaks(const std::string& text) {
  std::string shown = text;
  for (char& c : shown) {
    if (c == '~') {
      c = '\n';
    }
  }
  return shown;
}

void AppendBackslash(std::string& path) {
  // Either slash is accepted as an ending, but the one added is '/'. An empty path becomes "/".
  if (path.empty() || (path.back() != '/' && path.back() != '\\')) {
    path.push_back('/');
  }
}
