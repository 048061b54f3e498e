/*
 * Holds the lexer's token table to fixed positions, ids and counts, then walks the whole table and
 * feeds its words back through the scanner. The first tests ask CLexer directly, without a
 * compiler; the last makes a CCompiler, sets two keyword options and scans real text. Positions,
 * the number of option keywords and the number of words are written out as numbers, so a row added
 * or dropped has to be followed in several tests together.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

#include "LexerFixture.h"
#include "VornCompiler/Options.h"

namespace vm::compiler::testing {
namespace {

// The first and last row of every group of the table, where a row dropped or added in the group
// would show.
TEST(TokenTable, RowsStandWhereTheGroupsBeginAndEnd) {
  EXPECT_EQ(CLexer::TokenCount(), 228);
  struct Row {
    int32_t position;
    int32_t id;
    const char* text;
  };
  // Position and id run apart, so neither can be worked out from the other: position 47 holds id
  // 501, while 48 goes on with 43.
  const Row rows[] = {
      {0, 1, ":"},          {16, 17, "::"},         {17, 18, "If"},          {46, 42, "Pause"},
      {47, 501, "Rem"},     {48, 43, "Define"},     {58, 53, "Continue"},    {59, 54, "Sub"},
      {76, 64, "Auto"},     {77, 72, "Print"},      {98, 94, "IPend"},       {99, 95, "|"},
      {122, 114, "->"},     {123, 74, "LastKey"},   {127, 117, "ErrAxis"},   {128, 119, "Sin"},
      {164, 154, "End Assembler"}, {165, 155, "Option"}, {203, 214, "Option CaseExists"},
      {204, 221, "DInt"},   {220, 235, "OrElse"},   {221, 496, "<identifier>"}, {227, 505, "<unknown token>"},
  };
  for (const Row& r : rows) {
    const std::optional<TokenEntry> entry = CLexer::TokenEntryAt(r.position);
    ASSERT_TRUE(entry.has_value()) << r.position;
    EXPECT_EQ(entry->id, r.id) << r.position;
    EXPECT_STREQ(entry->text, r.text) << r.position;
  }
  // 228 is one past the last row. The table with its end does have an entry there, with a null
  // text, which the lookup by position never hands out.
  EXPECT_FALSE(CLexer::TokenEntryAt(228).has_value());
  EXPECT_FALSE(CLexer::TokenEntryAt(-1).has_value());
  EXPECT_EQ(TokenTableWithEnd()[228].id, 508);
  EXPECT_EQ(TokenTableWithEnd()[228].text, nullptr);
}

// An Option keyword's token is 156 + the id of the option it sets; every one names an option the
// engine knows (or 35, which exists only as a keyword).
TEST(TokenTable, OptionKeywordsNameOptions) {
  int keywords = 0;
  for (int32_t p = 0; p < CLexer::TokenCount(); ++p) {
    const TokenEntry e = *CLexer::TokenEntryAt(p);
    // Token 170, "Option Base", gives option 170 - 156 = 14, and 214 gives 58, the highest. The
    // bare "Option" is 155 and falls just below the range.
    if (e.id < 156 || e.id > 214) continue;
    ++keywords;
    // Searching backwards from position 0 can match only at the start, so 0 means the text begins
    // with "Option ".
    EXPECT_EQ(std::string(e.text).rfind("Option ", 0), 0u) << e.text;
    const int32_t id = e.id - 156;
    EXPECT_TRUE(FindOption(id) != nullptr || id == opt::InitialiseStatically) << e.text;
  }
  EXPECT_EQ(keywords, 38);
}

TEST(TokenTable, PrintableTextOfTokens) {
  struct Case {
    int32_t id;
    const char* text;
    const char* printed;
  };
  // The text passed in picks among the spellings of one id: 19 prints "Do" or "Then", and falls
  // back to "Do" for a text that is neither. A character literal carries its code, so "65" prints
  // as 'A'.
  const Case cases[] = {
      {19, "do", "Do"},           {19, "", "Then"},          {19, "soon", "Do"},   {22, "END IF", "End If"},
      {22, "endif", "EndIf"},     {30, "wend", "Wend"},      {496, "", "<identifier>"}, {496, "Speed", "Speed"},
      {499, "", "<string literal>"}, {499, "say \"hi\"", "\"say \\\"hi\\\"\""}, {500, "65", "'A'"},
      {501, " note", "' note"},   {236, "IK", "IK"},         {265, "`pushv.g", "`pushv.g"},
      {507, "", "<end of file>"}, {505, "", "<unknown token>"}, {505, "\xC8", "\xC8"}, {241, "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(CLexer::TokenText(c.id, c.text), c.printed) << c.id << " " << c.text;
}

TEST(TokenTable, LookupKeywordComparesWholeTextsIgnoringCase) {
  struct Case {
    const char* text;
    int32_t id;
  };
  // 505 is also the answer for a text not found. Blanks count as written: "End  If" with two of
  // them misses, though "end if" is found.
  const Case cases[] = {
      {"ENDIF", 22}, {"?", 72}, {"<identifier>", 496}, {"Struct", 505}, {"End  If", 505}, {"end if", 22},
      {"Rem", 501},  {"mod", 106}, {"Option Base", 170}, {"IK", 505}, {"", 505},
  };
  for (const Case& c : cases) EXPECT_EQ(CLexer::LookupKeyword(c.text), c.id) << c.text;
}

// The scanner's decision tree is made from the table: every word of the table scans as its own id
// in either case, and every mnemonic after a backquote as its instruction kind.
TEST_F(CompilerTest, EveryWordOfTheTableScansAsItsId) {
  CCompiler c;
  SetCopyOption(c, opt::LegacyKeywords, 1);
  SetCopyOption(c, opt::Vorn55Keywords, 1);
  int words = 0;
  for (int32_t p = 0; p < CLexer::TokenCount(); ++p) {
    const TokenEntry e = *CLexer::TokenEntryAt(p);
    // Signs such as ":" and placeholders such as "<identifier>" are passed over. The cast matters
    // because isalpha is undefined for negative char values.
    if (!std::isalpha(static_cast<unsigned char>(e.text[0]))) continue;
    ++words;
    std::string upper = e.text;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    for (const std::string& text : {std::string(e.text), upper}) {
      // The added "x" must come out as a second token, which shows that the word ended where it
      // should. After Rem it becomes the comment's text instead, hence one token.
      const std::vector<ScannedToken> tokens = ScanAll(c, text + " x");
      ASSERT_EQ(tokens.size(), e.id == tok::Comment ? 1u : 2u) << text;
      EXPECT_EQ(tokens[0].id, e.id) << text;
      EXPECT_EQ(CLexer::TokenText(tokens[0].id, tokens[0].text), e.id == tok::Comment ? "'x" : e.text) << text;
    }
  }
  EXPECT_EQ(words, 185);

  std::set<int32_t> kinds;
  for (const Mnemonic& m : Mnemonics()) {
    kinds.insert(m.kind);
    const std::vector<ScannedToken> tokens = ScanAll(c, std::string("`") + m.text + " 1");
    ASSERT_EQ(tokens.size(), 2u) << m.text;
    EXPECT_EQ(tokens[0].id, m.kind) << m.text;
    EXPECT_EQ(tokens[0].text, std::string("`") + m.text);
  }
  EXPECT_EQ(kinds.size(), Mnemonics().size()) << "one mnemonic per kind";
  for (int32_t unwritable : {297, 298, 320, 321, 432, 444, 474, 477}) EXPECT_EQ(kinds.count(unwritable), 0u);
  EXPECT_EQ(*kinds.begin(), 253);
  EXPECT_EQ(*kinds.rbegin(), 495);
  // Kinds 253 to 495 are 243 numbers, both ends included. 21 of them have no mnemonic, the eight
  // above among these, which leaves 222.
  EXPECT_EQ(kinds.size(), 243u - 4u - 13u - 4u);
}

}  // namespace
}  // namespace vm::compiler::testing
