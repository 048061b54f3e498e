#pragma once
// Scanning a text with an engine's lexer, and the tokens written compactly for comparisons:
// each token as its id and its text in string-literal form, joined by ", ", without the final
// end of file.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "CompilerFixture.h"
#include "VornCompiler/Lexer.h"

namespace vm::compiler::testing {

struct ScannedToken {
  int32_t id;
  std::string text;
  int32_t line;
  int32_t column;
};

// Every token up to the end of file. In preprocessing mode the lexical diagnostics reach the
// engine's list, which is emptied first.
inline std::vector<ScannedToken> ScanAll(CCompiler& c, std::string_view text, bool preprocessing = true) {
  c.Diagnostics().Truncate(0);
  CCharStream input(text);
  CLexer& lexer = c.Lexer();
  lexer.SetStream(&input);
  lexer.Rewind();
  lexer.SetPreprocessing(preprocessing);
  std::vector<ScannedToken> tokens;
  int32_t id = 0;
  std::string tokenText;
  for (;;) {
    lexer.NextToken(id, tokenText);
    if (id == tok::EndOfFile) break;
    tokens.push_back({id, tokenText, lexer.GetLine(), lexer.GetColumn()});
  }
  lexer.SetStream(nullptr);
  return tokens;
}

inline std::string Joined(const std::vector<ScannedToken>& tokens) {
  std::string out;
  for (const ScannedToken& t : tokens) {
    if (!out.empty()) out += ", ";
    out += std::to_string(t.id) + " " + CLexer::QuoteString(t.text);
  }
  return out;
}

// The diagnostics of the list as "code text@line", joined by "; ".
inline std::string DiagnosticsOf(const CCompiler& c) {
  std::string out;
  for (int32_t i = 0; i < c.Diagnostics().Count(); ++i) {
    const CDiagnostic& d = c.Diagnostics().At(i);
    if (!out.empty()) out += "; ";
    out += std::to_string(d.Code()) + " " + d.Text() + "@" + std::to_string(d.Line());
  }
  return out;
}

// Writes an option of the per-compilation copy, which the scanner reads.
inline void SetCopyOption(CCompiler& c, int32_t id, int32_t value) {
  EXPECT_EQ(c.AccessOption(kOptionCopy | static_cast<uint32_t>(id), &value), 0) << id;
}

}  // namespace vm::compiler::testing
