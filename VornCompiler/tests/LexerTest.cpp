/*
 * Runs short source texts through the engine's lexer and compares the ids, texts, lines and
 * columns of the tokens, and the diagnostics raised, with exact expectations. The tables go
 * through ExpectScans, which scans each text with ScanAll and then reads the engine's diagnostic
 * list. One CCompiler serves a whole test, so a language option set between two tables holds for
 * the scans after it. Preprocessing mode delivers comments and line continuations as tokens and
 * records lexical diagnostics, while ordinary mode follows continuations and records none. The
 * last two tests leave ScanAll aside, to drive the lexer directly and to run whole compilations.
 */
#include <gtest/gtest.h>

#include <string>

#include "LexerFixture.h"
#include "VornCompiler/CompileEx.h"

namespace vm::compiler::testing {
namespace {

// A case that leaves out the third value expects an empty diagnostic list, not an unchecked one.
struct ScanCase {
  const char* source;
  const char* tokens;             // Joined() of what the scanner delivers
  const char* diagnostics = "";  // DiagnosticsOf() in preprocessing mode
};

void ExpectScans(CCompiler& c, std::initializer_list<ScanCase> cases, bool preprocessing = true) {
  for (const ScanCase& k : cases) {
    EXPECT_EQ(Joined(ScanAll(c, k.source, preprocessing)), k.tokens) << k.source;
    // This has to follow the scan: ScanAll empties the list when it starts, so what is read here
    // belongs to this source alone.
    EXPECT_EQ(DiagnosticsOf(c), k.diagnostics) << k.source;
  }
}

TEST_F(CompilerTest, MultiWordKeywordsAndTheWordsAfterThem) {
  CCompiler c;
  // A pair counts as one keyword only when its second word matches whole: "Case Elsewhere" stays
  // two tokens. The joined text keeps the source's letter case but shrinks the blanks between the
  // words to one, so "end   if" gives "end if".
  ExpectScans(c, {
      {"end   if", R"(22 "end if")"},
      {"End\tIf", R"(66 "End", 18 "If")"},
      {"EndIf", R"(22 "EndIf")"},
      {"End Ifx", R"(66 "End", 496 "Ifx")"},
      {"End\n", R"(66 "End", 506 "")"},
      {"End   \n", R"(66 "End", 506 "")"},
      {"Case Else", R"(26 "Case Else")"},
      {"Case Elsewhere", R"(25 "Case", 496 "Elsewhere")"},
      {"SELECT  case x", R"(24 "SELECT case", 496 "x")"},
      {"Option Explicit", R"(155 "Option", 496 "Explicit")"},
      {"option vornv5.5keywords 1", R"(181 "option vornv5.5keywords", 497 "1")"},
      {"Option VornV5.x", R"(155 "Option", 496 "VornV5", 4 ".", 496 "x")"},
      {"End Sub(", R"(59 "End Sub", 9 "(")"},
      {"Ifx Print2 End_ If_", R"(496 "Ifx", 496 "Print2", 496 "End_", 496 "If_")"},
      {"Rem1 = 2", R"(496 "Rem1", 98 "=", 497 "2")"},
  });
  // The column after a multi-word keyword whose second word failed is the first word's.
  const std::vector<ScannedToken> tokens = ScanAll(c, "End   Ifx");
  // The checks below index the tokens, so a wrong count must end the test here.
  ASSERT_EQ(tokens.size(), 2u);
  // End fills columns 1 to 3, giving 4; Ifx fills 7 to 9, giving 10. Looking ahead for a second
  // word must not leave its column on the first.
  EXPECT_EQ(tokens[0].column, 4);
  EXPECT_EQ(tokens[1].column, 10);
}

TEST_F(CompilerTest, WordsThatDependOnTheLanguageOptions) {
  CCompiler c;
  // With both options off, these words must scan as plain identifiers (496), so programs can use
  // them as names.
  SetCopyOption(c, opt::LegacyKeywords, 0);
  SetCopyOption(c, opt::Vorn55Keywords, 0);
  ExpectScans(c, {
      {"GoSub Return A1 IK IN5 OUT3", R"(496 "GoSub", 496 "Return", 496 "A1", 496 "IK", 496 "IN5", 496 "OUT3")"},
      {"End Structure", R"(66 "End", 496 "Structure")"},
      {"Is Struct IIf", R"(496 "Is", 496 "Struct", 496 "IIf")"},
  });
  SetCopyOption(c, opt::LegacyKeywords, 1);
  SetCopyOption(c, opt::Vorn55Keywords, 1);
  // The register-like forms also need a whole word: A1 becomes 502, but A1x stays an identifier.
  ExpectScans(c, {
      {"GoSub Return A1 IK IN5 OUT3", R"(40 "GoSub", 41 "Return", 502 "A1", 236 "IK", 503 "IN5", 504 "OUT3")"},
      {"ADC12 I7 O2 rk tm te wt", R"(502 "ADC12", 503 "I7", 504 "O2", 237 "rk", 238 "tm", 239 "te", 240 "wt")"},
      {"A1x Int5 Atan2", R"(496 "A1x", 496 "Int5", 135 "Atan2")"},
      {"End Structure End  struct", R"(224 "End Structure", 224 "End struct")"},
      {"Is Struct IIf", R"(27 "Is", 223 "Struct", 233 "IIf")"},
  });
}

TEST_F(CompilerTest, StringLiteralsAndTheirDiagnostics) {
  CCompiler c;
  // An escape is two hex digits, so \41 is byte 0x41, "A". A bad code drops the text gathered so
  // far ("x\zzy" leaves "y"), and only the first fault in a literal is reported, even when the
  // literal is also unterminated.
  ExpectScans(c, {
      {R"("a\41b")", R"(499 "aAb")"},
      {R"("q\"b\\")", R"(499 "q\"b\\")"},
      {R"("x\zzy" 1)", R"(499 "y", 497 "1")", R"(2152 Bad character code '\zz'@1)"},
      {R"("\zz\qq" 1)", R"(499 "", 497 "1")", R"(2152 Bad character code '\zz'@1)"},
      {"1\n2\n\"abc\n4", R"(497 "1", 506 "", 497 "2", 506 "", 499 "abc", 506 "", 497 "4")",
       R"(2150 Unterminated string '"abc'@3)"},
      {"\"a\xC8", R"(499 "a\C8")", R"(2150 Unterminated string '"a\C8'@1)"},
      {"\"\\zz\n", R"(499 "", 506 "")", R"(2152 Bad character code '\zz'@1)"},
  });
  // The token after an unterminated string stands on the next line.
  const std::vector<ScannedToken> tokens = ScanAll(c, "1\n2\n\"abc\n4");
  EXPECT_EQ(tokens[4].line, 3);
  EXPECT_EQ(tokens[5].line, 3);
  EXPECT_EQ(tokens[6].line, 4);
  // Ordinary mode raises nothing.
  ExpectScans(c, {{"\"abc\n\"\\zz\"", R"(499 "abc", 506 "", 499 "")"}}, false);
}

TEST_F(CompilerTest, CommentsCharacterLiteralsAndContinuations) {
  CCompiler c;
  // An apostrophe opens a character literal if a closing one follows the character, otherwise a
  // comment up to the line end. Block comments nest and yield no token, and one that is never
  // closed swallows the rest of the text without a diagnostic.
  ExpectScans(c, {
      {"'a' 'b'", R"(500 "97", 500 "98")"},
      {"x ' note\n", R"(496 "x", 501 " note", 506 "")"},
      {"'\n", R"(501 "", 506 "")"},
      {"Rem  x\ny", R"(501 " x", 506 "", 496 "y")"},
      {"rem\n", R"(501 "", 506 "")"},
      {"x = 1 + _\n2", R"(496 "x", 98 "=", 497 "1", 109 "+", 8 "_", 506 "", 497 "2")"},
      {"/* a /* b */ c */ x", R"(496 "x")"},
      {"/* a */ ' note", R"(501 " note")"},
      {"*/ /* never closed \n x", R"(16 "*/")"},
      {"/* \"open \n */ y", R"(496 "y")"},
      {"\xC8 \xA0x", R"(505 "\C8", 496 "x")"},
      {"a==b != c -> d :: e", R"(496 "a", 98 "=", 98 "=", 496 "b", 111 "!", 98 "=", 496 "c", 114 "->", 496 "d", 17 "::", 496 "e")"},
      {"<> <= >= < > ? \\ ^ ~ % | &", R"(99 "<>", 101 "<=", 103 ">=", 100 "<", 102 ">", 72 "?", 107 "\\", 108 "^", 112 "~", 106 "%", 95 "|", 97 "&")"},
      {"`pushv.g `PUSHV.G `pushvx `move.f.q", R"(265 "`pushv.g", 265 "`PUSHV.G", 505 "`pushv", 496 "x", 505 "`move.f.", 496 "q")"},
  });
  // Setting 0 turns 'a' (97) into 'A' (65), 1 turns 'A' into 'a', and 2 leaves 'a' as written.
  SetCopyOption(c, opt::CharacterCase, 0);
  ExpectScans(c, {{"'a'", R"(500 "65")"}}, false);
  SetCopyOption(c, opt::CharacterCase, 1);
  ExpectScans(c, {{"'A'", R"(500 "97")"}}, false);
  SetCopyOption(c, opt::CharacterCase, 2);
  ExpectScans(c, {{"'a'", R"(500 "97")"}}, false);
  // Ordinary mode follows the continuation onto the next line.
  const std::vector<ScannedToken> tokens = ScanAll(c, "x = 1 + _ ignored\n2", false);
  EXPECT_EQ(Joined(tokens), R"(496 "x", 98 "=", 497 "1", 109 "+", 497 "2")");
  EXPECT_EQ(tokens.back().line, 2);
}

TEST_F(CompilerTest, BlockCommentsCountTheirLines) {
  CCompiler c;
  const std::vector<ScannedToken> tokens = ScanAll(c, "a /* one\ntwo\nthree */ b\nc");
  ASSERT_EQ(Joined(tokens), R"(496 "a", 496 "b", 506 "", 496 "c")");
  EXPECT_EQ(tokens[1].line, 3);
  EXPECT_EQ(tokens[3].line, 4);
  EXPECT_EQ(tokens[1].column, 11);
}

TEST_F(CompilerTest, ColumnsAreThoseAfterEachToken) {
  CCompiler c;
  const std::vector<ScannedToken> tokens = ScanAll(c, "x = \"a\\41\"  ' c\n  y");
  ASSERT_EQ(tokens.size(), 6u);
  // Columns count source characters, not decoded text: the literal "a\41" takes columns 5 to 10,
  // giving 11, though its value has two characters. The line end still counts on its own line
  // (17), and y starts afresh on the next.
  const int32_t columns[] = {2, 4, 11, 16, 17, 4};
  for (size_t i = 0; i < tokens.size(); ++i) EXPECT_EQ(tokens[i].column, columns[i]) << i;
}

TEST_F(CompilerTest, OneTokenCanBeGivenBack) {
  CCompiler c;
  CCharStream input("a b");
  CLexer& lexer = c.Lexer();
  lexer.SetStream(&input);
  int32_t id = 0;
  std::string text;
  lexer.NextToken(id, text);
  lexer.UngetToken();
  try {
    lexer.UngetToken();
    FAIL() << "a second unget was accepted";
  } catch (const CDiagnostic& d) {
    EXPECT_EQ(d.Code(), 2100);
    EXPECT_EQ(d.Text(), "Lexer can only unget one token");
  }
  // The refused second unget must leave the first in force, so "a" comes again.
  lexer.NextToken(id, text);
  EXPECT_EQ(text, "a");
  lexer.NextToken(id, text);
  EXPECT_EQ(text, "b");

  // A saved position reads the same characters again.
  lexer.Rewind();
  lexer.NextToken(id, text);
  const CLexer::Position saved = lexer.SavePosition();
  lexer.NextToken(id, text);
  EXPECT_EQ(text, "b");
  lexer.RestorePosition(saved);
  lexer.NextToken(id, text);
  EXPECT_EQ(text, "b");
  // The column is restored too: b stands in column 3, so reading it again gives 4 instead of
  // counting on.
  EXPECT_EQ(lexer.GetColumn(), 4);
  // The stream is a local destroyed before the compiler, so the lexer must let go of its pointer
  // first.
  lexer.SetStream(nullptr);
}

// Lexical diagnostics come from the Define pass only, so each is reported once per compilation,
// and a syntax check reports none.
TEST_F(CompilerTest, LexicalDiagnosticsOncePerCompilation) {
  CCompiler c;
  int32_t off = 0;
  // Neither constant is used, and a warning about that would join the exact list compared below.
  c.AccessOption(static_cast<uint32_t>(opt::DeclarationUnusedWarning), &off);
  CompileEx(c, true, "Const x = 0x\nConst y = \"open\n", "", 0);
  EXPECT_EQ(DiagnosticsOf(c), "2153 Badly formed number '0x'@1; 2150 Unterminated string '\"open'@2");
  CompileEx(c, false, "Const x = 0x\nConst y = \"open\n", "", 0);
  // The empty list also shows that the diagnostics of the first run do not carry over into the
  // second.
  EXPECT_EQ(DiagnosticsOf(c), "");
}

}  // namespace
}  // namespace vm::compiler::testing
