// The line parser: variables substituted, then word by word translated through the code tables
// into the modal state.

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

#include "VELDMARK/core/Tolerance.h"
#include "VELDMARK/interpreter/NcCodeTable.h"
#include "VELDMARK/interpreter/NcErrors.h"
#include "VELDMARK/interpreter/NcModalState.h"
#include "VELDMARK/interpreter/NcParse.h"
#include "VELDMARK/interpreter/NcVarStore.h"
#include "VELDMARK/interpreter/NcVars.h"

namespace veld {
namespace parse_detail {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
// Keywords are ASCII: the locale does not change what starts one.
bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsNumberChar(char c) {
  return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'E' || c == 'e';
}

// Most numbers of a program are plain decimals of a few digits ("-0.0125"): a sign, digits with
// at most one point. With at most 15 digits, the digits and the power of ten are exact doubles,
// and one correctly rounded division gives the nearest double: the value the full conversion
// reads. Returns the end of the decimal read, or null when the text does not start with one.
const char* ReadPlainDecimal(const char* text, double* value) {
  constexpr int kMostDigits = 15;
  static constexpr double kPowers[kMostDigits + 1] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,
                                                      1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                                      1e12, 1e13, 1e14, 1e15};
  const char* c = text;
  const bool negative = *c == '-';
  if (*c == '-' || *c == '+') ++c;
  uint64_t digits = 0;
  int count = 0;
  int decimals = -1;  // digits after the point; -1 without a point
  for (;; ++c) {
    const unsigned digit = static_cast<unsigned char>(*c) - static_cast<unsigned>('0');
    if (digit <= 9) {
      if (++count > kMostDigits) return nullptr;
      digits = digits * 10 + digit;
      if (decimals >= 0) ++decimals;
    } else if (*c == '.' && decimals < 0) {
      decimals = 0;
    } else {
      break;
    }
  }
  if (count == 0) return nullptr;
  double v = static_cast<double>(digits);
  if (decimals > 0) v /= kPowers[decimals];
  *value = negative ? -v : v;
  return c;
}

struct Keyword {
  const char* name;
  int kind;
  uint32_t flags;
};
// Tested in this order (the longer words first where one starts another).
constexpr Keyword kKeywords[] = {
    {"ENDWHILE", kNcFlowEndWhile, 3}, {"WHILE", kNcFlowWhile, 2}, {"DO", kNcFlowDo, 3},
    {"ENDIF", kNcFlowEndIf, 3},       {"ELSE", kNcFlowElse, 3},   {"ELSEIF", kNcFlowElseIf, 2},
    {"IF", kNcFlowIf, 2},
};

int Translate(const NcCodeTable* main, const NcCodeTable* custom, char letter, int* code,
              uint32_t* flags, const char** macro) {
  if (custom != nullptr) {
    int c = *code;
    const int kind = nc_codes_lookup(custom, letter, &c, flags, macro);
    if (kind != kNcLetterUndefined && kind != kNcCodeUndefined) {
      *code = c;
      return kind;
    }
  }
  return nc_codes_lookup(main, letter, code, flags, macro);
}

struct Frame {
  const char* text;
  const char* pos;
};

// Parsing state of one line.
struct LineParser {
  const NcCodeTable* main = nullptr;
  const NcCodeTable* custom = nullptr;
  NcModalState* m = nullptr;
  PtrList* errors = nullptr;
  std::vector<NcParsedWord>* words = nullptr;
  int result = 0;
  bool stop = false;
  bool expanded = false;
  // The words parsed, blank-separated: the line as it reads once macros are expanded. Only its
  // first kNcMaxLine characters are ever used, so only they are kept (no allocation per line);
  // parsedLength counts them all. It is needed only when a macro was expanded: until then the
  // words are noted where they lie (in the line, or a macro's text, which stay as they are while
  // the line is parsed) and written out at the expansion, or when more are noted than fit.
  static constexpr size_t kParsedMax = kNcMaxLine;
  char parsed[kParsedMax + 1];
  size_t parsedLength = 0;
  struct Span {
    const char* from;
    const char* to;
  };
  static constexpr int kMostSpans = 64;  // the words of a line that fits
  Span spans[kMostSpans];
  int spanCount = 0;
  bool written = false;  // the words go to parsed straight away
  const char* lineText = nullptr;

  bool Executing() const { return m->current.skip == 0; }

  void AppendParsedChar(char c) {
    if (parsedLength < kParsedMax) parsed[parsedLength] = c;
    ++parsedLength;
  }
  void WriteParsed(const char* from, const char* to) {
    if (parsedLength > 0) AppendParsedChar(' ');
    const auto length = static_cast<size_t>(to - from);
    if (parsedLength < kParsedMax) {
      std::memcpy(parsed + parsedLength, from, std::min(length, kParsedMax - parsedLength));
    }
    parsedLength += length;
  }
  // Writes out the words noted so far; from then on they are written as they come.
  void WriteNotedWords() {
    for (int i = 0; i < spanCount; ++i) WriteParsed(spans[i].from, spans[i].to);
    spanCount = 0;
    written = true;
  }
  void AppendParsed(const char* from, const char* to) {
    if (from >= to) return;
    if (!written && spanCount == kMostSpans) WriteNotedWords();
    if (written) {
      WriteParsed(from, to);
    } else {
      spans[spanCount++] = Span{from, to};
    }
  }

  // Records an error of a word; false when parsing must stop.
  bool Error(int code, int column, NcParsedWord* word) {
    if (word != nullptr) word->error = code;
    if (result == 0) result = code;
    if (errors == nullptr) return false;
    nc_error_add(errors, code, column);
    return true;
  }

  // Acts on a translated word. 0, or an error code; *endLine when the line ends after it.
  int Dispatch(int kind, int target, double number, bool* endLine) {
    const bool exec = Executing();
    if (kind >= 'A' && kind <= 'Z') {
      if (exec) nc_modal_set_letter(m, kind - 'A', number);
      return 0;
    }
    if (kind >= 128 && kind <= 145) {
      if (exec) {
        const int r = nc_modal_set_group(m, kind - 128, target);
        if (r != 0) return r;
        m->gPresent |= 1u << (kind - 128);
      }
      return 0;
    }
    if (kind >= 160 && kind <= 175) {
      // Text commands own the rest of the line, also on a skipped line.
      if (kind == 163 || kind == 165) *endLine = true;
      if (exec) {
        const int r = nc_modal_set_mgroup(m, kind - 160, target);
        if (r != 0) return r;
        m->mPresent |= 1u << (kind - 160);
      }
      return 0;
    }
    switch (kind) {
      case 192:
      case 204:
      case 193:
        if (target < 0 || target > 3) return kNcErrUnknownAddress;
        if (exec) {
          if (kind == 193) {
            m->centre[target] = number;
            m->centreMask |= static_cast<uint8_t>(1u << target);
          } else {
            m->axis[target] = number;
            m->axisMask |= static_cast<uint8_t>(1u << target);
            if (kind == 204) m->incrementalMask |= static_cast<uint8_t>(1u << target);
          }
        }
        return 0;
      case 2:
        if (exec) {
          m->bits |= 1;
          nc_modal_m(m, 6) = 0;
        }
        return 0;
      case 3:
        if (exec) nc_modal_m(m, 6) = 1;
        return 0;
      case 199:
      case 200: {
        if (!exec) return 0;
        const unsigned options = m->env != nullptr ? m->env->Options() : 0;
        if (kind == 200 && (options & 0x4) == 0) return 0;
        const int p = m->env != nullptr ? m->env->Repetition() : 1;
        bool keep;
        if (target == 0) {
          keep = false;
        } else if (target > 0) {
          keep = p % target == 0;
        } else {
          keep = p == -target;
        }
        if (!keep) {
          m->lineFlags |= 1;
          *endLine = true;
        }
        return 0;
      }
      case 201:
        if (exec && m->env != nullptr && (m->env->Options() & 0x8) != 0) {
          nc_modal_m(m, 0) = 1;
          m->mPresent |= 1;
        }
        return 0;
      case 205:
        return 0;
      default:
        break;
    }
    if (kind >= kNcFlowIf && kind <= kNcFlowEndWhile) {
      nc_modal_set_flow(m, kind, std::fabs(number) <= LinearTolerance() ? 1 : 0);
      return 0;
    }
    if (kind == kNcCodeUndefined) return kNcErrUnknownCode;
    return kNcErrUnknownAddress;
  }

  void Run(const char* text) {
    lineText = text;
    Frame frames[kNcMaxMacroDepth + 1];
    int depth = 0;
    frames[0] = {text, text};
    int macroColumn = 0;
    while (!stop) {
      Frame& f = frames[depth];
      const char* p = f.pos;
      while (IsWhite(*p)) ++p;
      if (*p == '\0') {
        if (depth == 0) break;
        --depth;
        continue;
      }
      const char* wordStart = p;
      const int column = depth == 0 ? static_cast<int>(p - text) : macroColumn;

      NcParsedWord word;
      word.column = column;
      word.depth = depth;
      int kind = 0;
      uint32_t flags = 0;
      const char* macro = nullptr;
      bool keyword = false;
      int keywordLength = 0;
      if (IsAsciiLetter(p[1]) &&
          nc_keyword_match(p, &kind, &flags, &keywordLength)) {
        keyword = true;
        if (kind == kNcFlowWhile && m->current.keyword == kNcFlowDo) kind = kNcFlowDoWhile;
        p += keywordLength;
      } else {
        ++p;
      }
      const char letter = static_cast<char>(nc_ascii_upper(static_cast<unsigned char>(*wordStart)));

      // The number, or a bracketed expression.
      double number = 0;
      int code = 0;
      int numberError = 0;
      bool badNumber = false;
      const int numberLength = nc_number_parse(&p, &number, &code);
      if (numberLength > 0) {
        word.hasNumber = true;
      } else if (numberLength < 0) {
        numberError = kNcErrInvalidSyntax;
        badNumber = true;
      } else {
        const char* afterLetter = p;
        while (IsBlank(*p)) ++p;
        if (*p != '[') p = afterLetter;
        if (*p == '[') {
          const char* end = nullptr;
          int exprError = 0;
          if (nc_expr_bracket(m, p, 255, &number, &end, &exprError)) {
            word.hasNumber = true;
            code = std::fabs(number) < 2.0e9 ? static_cast<int>(number) : 0x7fffffff;
            p = end;
          } else {
            numberError = kNcErrMissingNumbers;
            const char* close = std::strchr(p, ']');
            p = close != nullptr ? close + 1 : p + std::strlen(p);
          }
        } else {
          numberError = kNcErrMissingNumbers;
        }
      }
      word.number = number;
      word.code = code;
      if (words != nullptr) word.text.assign(wordStart, p);
      f.pos = p;

      int target = code;
      if (!keyword) {
        if (letter >= 'A' && letter <= 'Z' && word.hasNumber) {
          nc_modal_set_letter(m, letter - 'A', number);
        }
        kind = Translate(main, custom, letter, &target, &flags, &macro);
        if (kind == kNcLetterUndefined && *wordStart != '\0' &&
            std::strchr(nc_codes_comments(main), *wordStart) != nullptr) {
          // The rest of the line is a comment.
          AppendParsed(wordStart, wordStart + std::strlen(wordStart));
          break;
        }
      }
      word.kind = kind;
      word.target = target;
      word.flags = flags;

      if (numberError != 0 && !badNumber &&
          ((flags & kNcFlagNoNumber) != 0 || (kind <= 64 && target == 1))) {
        numberError = 0;
      }
      int error = numberError;
      if (error == 0 && (flags & kNcFlagMacro) != 0 && macro != nullptr) {
        if (words != nullptr) words->push_back(word);
        if (depth == kNcMaxMacroDepth) {
          if (!Error(kNcErrMacroDepth, column, words != nullptr ? &words->back() : nullptr)) break;
          continue;
        }
        if (depth == 0) macroColumn = column;
        if (!written) WriteNotedWords();
        expanded = true;
        ++depth;
        frames[depth] = {macro, macro};
        continue;
      }
      bool endLine = false;
      if (error == 0) {
        if ((flags & kNcFlagEndsLine) != 0) endLine = true;
        error = Dispatch(kind, target, number, &endLine);
      }
      if (error == 0) AppendParsed(wordStart, p);
      if (words != nullptr) words->push_back(word);
      if (error != 0) {
        if (!Error(error, column, words != nullptr ? &words->back() : nullptr)) break;
        continue;
      }
      if (endLine) {
        // What follows belongs to the word (a message, a file name) or is not parsed.
        while (IsBlank(*p)) ++p;
        AppendParsed(p, p + std::strlen(p));
        break;
      }
    }
  }
};

}  // namespace parse_detail

using namespace parse_detail;

int nc_number_parse(const char** text, double* value, int* code) {
  const char* p = *text;
  while (IsBlank(*p)) ++p;
  const char* start = p;
  double v = 0;
  // A plain decimal that is the whole run of number characters is read at once.
  const char* plainEnd = ReadPlainDecimal(start, &v);
  if (plainEnd != nullptr && !IsNumberChar(*plainEnd)) {
    p = plainEnd;
  } else {
    while (IsNumberChar(*p)) ++p;
    if (p == start) return 0;
    // Read in place, without the locale; the number is what a C conversion would read from the
    // run of number characters (a leading '+' included).
    const char* first = *start == '+' ? start + 1 : start;
    if (first != start && (first == p || *first == '+' || *first == '-')) return 0;
    const std::from_chars_result read = std::from_chars(first, p, v);
    if (read.ptr == first) return 0;
    // A number followed by more of the run ("1.2.3", "1-2") is not read as its first part: the
    // line would silently say something else than was written.
    if (read.ptr != p) {
      *text = p;
      return -static_cast<int>(p - start);
    }
    if (read.ec == std::errc::result_out_of_range) {
      // Out of range: too large is refused, too small reads as the C conversion rounds it.
      const std::string digits(start, p);
      v = std::strtod(digits.c_str(), nullptr);
    }
  }
  if (!std::isfinite(v)) return 0;
  *value = v;
  *code = nc_code_encode(v);
  *text = p;
  return static_cast<int>(p - start);
}

bool nc_keyword_match(const char* text, int* kind, uint32_t* flags, int* length) {
  for (const Keyword& k : kKeywords) {
    const size_t n = std::strlen(k.name);
    if (strncasecmp(text, k.name, n) != 0) continue;
    if (text[n] != '\0' && !IsWhite(text[n])) continue;
    *kind = k.kind;
    *flags = k.flags;
    *length = static_cast<int>(n);
    return true;
  }
  return false;
}

int nc_parse_line_words(const NcCodeTable* main, const NcCodeTable* custom, NcModalState* m,
                        char line[128], PtrList* errors, std::vector<NcParsedWord>* words) {
  nc_modal_begin_line(m);
  line[kNcMaxLine] = '\0';
  const bool skipping = m->current.skip != 0;

  std::string substituted;
  int error = 0;
  const int s = nc_vars_substitute(m, nc_codes_comments(main), skipping, line, &substituted, &error,
                                   errors);
  if (s < 0) return error;

  LineParser parser;
  parser.main = main;
  parser.custom = custom;
  parser.m = m;
  parser.errors = errors;
  parser.words = words;
  parser.Run(s == 0 ? substituted.c_str() : line);

  // The line becomes what was parsed: the expanded words, or the line with its variables read.
  if (parser.expanded) {
    const size_t n = std::min(parser.parsedLength, LineParser::kParsedMax);
    std::memcpy(line, parser.parsed, n);
    line[n] = '\0';
  } else if (s == 0) {
    const size_t n = std::min(substituted.size(), static_cast<size_t>(kNcMaxLine));
    std::memcpy(line, substituted.data(), n);
    line[n] = '\0';
  }
  return parser.result;
}

int nc_parse_line(const NcCodeTable* main, const NcCodeTable* custom, NcModalState* m,
                  char line[128], PtrList* errors) {
  return nc_parse_line_words(main, custom, m, line, errors, nullptr);
}

}  // namespace veld
