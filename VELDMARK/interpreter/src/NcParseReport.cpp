/*
 * Parses one line and writes what the parse left behind as readable text: the words first, then
 * the state held in m, then the errors and the result code. The parse has to run before the report
 * is built, because the sections on groups, letters and axes read m afterwards. Each of those
 * sections is printed only when its mask is not zero, so a simple line gives a short report.
 */
#include "VELDMARK/interpreter/NcParseReport.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "VELDMARK/core/PtrList.h"
#include "VELDMARK/interpreter/NcErrors.h"
#include "VELDMARK/interpreter/NcModalState.h"
#include "VELDMARK/interpreter/NcParse.h"

namespace veld {
namespace report_detail {

// Declared apart from the definition to carry the format attribute, which lets the compiler check
// the arguments against the format.
void Appendf(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Appendf(std::string& out, const char* format, ...) {
  // One call adds at most 511 characters; vsnprintf cuts longer text and still terminates it.
  char buffer[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  out += buffer;
}

}  // namespace report_detail

using report_detail::Appendf;

std::string nc_parse_report(const NcCodeTable* main, const NcCodeTable* custom, NcModalState* m,
                            const char* line) {
  // The parser gets a copy cut to 127 characters, so line stays as given and can be compared with
  // the copy at the end.
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, "%s", line);
  std::vector<NcParsedWord> words;
  PtrList* errors = PtrList_New();
  const int result = nc_parse_line_words(main, custom, m, buffer, errors, &words);

  std::string out;
  Appendf(out, "line: %s\n", line);
  for (const NcParsedWord& w : words) {
    Appendf(out, "  word %-12s col %d", ("\"" + w.text + "\"").c_str(), w.column);
    if (w.depth > 0) Appendf(out, " macro %d", w.depth);
    if (w.hasNumber) Appendf(out, " number %.9g code %d", w.number, w.code);
    Appendf(out, " -> kind %d code %d flags 0x%x", w.kind, w.target, w.flags);
    if (w.error != 0) Appendf(out, " error %d", w.error);
    out += "\n";
  }
  if (m->gPresent != 0) {
    out += "  G";
    for (int g = 0; g < kNcGGroups; ++g) {
      if ((m->gPresent & (1u << g)) != 0) Appendf(out, " %d=%d", g, nc_modal_g(m, g));
    }
    out += "\n";
  }
  if (m->mPresent != 0) {
    out += "  M";
    for (int g = 0; g < kNcMGroups; ++g) {
      if ((m->mPresent & (1u << g)) != 0) Appendf(out, " %d=%d", g, nc_modal_m(m, g));
    }
    out += "\n";
  }
  if (m->letters != 0) {
    out += "  letters";
    for (int i = 0; i < 26; ++i) {
      // Bit 0 is A and bit 25 is Z, so bit 23 prints as X.
      if ((m->letters & (1u << i)) != 0) Appendf(out, " %c=%.9g", 'A' + i, m->letterValue[i]);
    }
    out += "\n";
  }
  if (m->axisMask != 0) {
    out += "  axes";
    for (int i = 0; i < 4; ++i) {
      if ((m->axisMask & (1u << i)) != 0) {
        Appendf(out, " %d=%.9g%s", i, m->axis[i], (m->incrementalMask & (1u << i)) != 0 ? "(inc)" : "");
      }
    }
    out += "\n";
  }
  if (m->centreMask != 0) {
    out += "  centre";
    for (int i = 0; i < 4; ++i) {
      if ((m->centreMask & (1u << i)) != 0) Appendf(out, " %d=%.9g", i, m->centre[i]);
    }
    out += "\n";
  }
  if (m->keyword != 0) Appendf(out, "  keyword %d condition-false %d\n", m->keyword, m->conditionFalse);
  if ((m->lineFlags & 1) != 0) out += "  line dropped\n";
  for (PtrListNode* n = errors->head; n != nullptr; n = n->next) {
    const auto* e = static_cast<const NcErrorRecord*>(n->element);
    Appendf(out, "  error %d col %d \"%s\"\n", e->code, e->column, e->text);
  }
  // The copy differs when the parse changed it or when line was longer than 127 characters.
  if (std::strcmp(buffer, line) != 0) Appendf(out, "  parsed: %s\n", buffer);
  Appendf(out, "  result %d\n", result);
  nc_error_list_clear(errors);
  PtrList_Delete(errors);
  return out;
}

}  // namespace veld
