#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "NcTestSupport.h"
#include "VELDMARK/core/NcBlock.h"
#include "VELDMARK/interpreter/NcParse.h"

namespace veld {
namespace {

using testing_nc::CodText;
using testing_nc::ErrorList;
using testing_nc::MachineDouble;

// A small dialect: enough of every internal kind.
const std::string kDialect = CodText(
    "(;",
    {"'G'\n(0) '\\129' 0\n(1) '\\129' 1\n(2) '\\129' 2\n(17) '\\130' 0\n(18) '\\130' 1\n"
     "(54) '\\142' 1\n(54.1) '\\142' 7\n(90) '\\131' 1\n(91) '\\131' 0\n(90.1) '\\1' 3\n"
     "(91.1) '\\1' 2\n(100) '' 205 \"G100\"\n(101) '' 205 \"G1 G102\"\n(102) '' 205 \"X7\"\n"
     "(103) '\\150' 0\n",
     "'M'\n(0) '\\160' 1\n(1) '\\201' 0\n(3) '\\161' 10\n(6) '\\172' 9\n(11) '\\171' 4\n"
     "(12) '\\171' 3\n(13) '\\171' 40\n(20) '\\163' 0\n(30) '\\160' 0\n(200) '\\174' 1\n(201) '\\175' 1\n",
     "'X'\n(*) '\\192' 0\n", "'Y'\n(*) '\\192' 1\n", "'Z'\n(*) '\\192' 2\n",
     "'U'\n(*) '\\204' 0\n", "'I'\n(*) '\\193' 0\n", "'J'\n(*) '\\193' 1\n", "'F'\n(*) 'F' 0\n",
     "'P'\n(*) 'P' 0\n", "'E'\n(*) 'F' 0\n", "'/'\n(*) '' 199 (1)\n", "'&'\n(*) '' 200 (1)\n",
     "'!'\n(*) '\\163' 2 (1)\n", "'N'\n(*) '\\205' 0 (2)\n"});

class ParseTest : public ::testing::Test {
 protected:
  ParseTest() {
    EXPECT_EQ(nc_codes_parse(kDialect.c_str(), &main_), 0);
    m_ = nc_modal_new();
    nc_modal_reset(m_);
    m_->vars = &vars_;
    m_->env = &machine_;
  }
  ~ParseTest() override {
    nc_modal_free(m_);
    nc_codes_free(custom_);
    nc_codes_free(main_);
  }
  int Parse(const char* text, PtrList* errors = nullptr) {
    std::snprintf(line_, sizeof line_, "%s", text);
    words_.clear();
    return nc_parse_line_words(main_, custom_, m_, line_, errors, &words_);
  }
  int G(int n) const { return nc_modal_g(m_, n); }
  int M(int n) const { return nc_modal_m(m_, n); }

  NcCodeTable* main_ = nullptr;
  NcCodeTable* custom_ = nullptr;
  NcModalState* m_ = nullptr;
  NcVarTable vars_;
  MachineDouble machine_;
  char line_[128];
  std::vector<NcParsedWord> words_;
};

TEST_F(ParseTest, WordsGroupsAndAxes) {
  ASSERT_EQ(Parse("G1X1.5Y2"), 0);
  ASSERT_EQ(words_.size(), 3u);
  EXPECT_EQ(words_[1].text, "X1.5");
  EXPECT_EQ(words_[2].column, 6);
  EXPECT_EQ(G(1), 1);
  EXPECT_EQ(m_->gPresent, 1u << 1);
  EXPECT_EQ(m_->axisMask, 0x3);
  EXPECT_DOUBLE_EQ(m_->axis[0], 1.5);
  EXPECT_DOUBLE_EQ(m_->letterValue['Y' - 'A'], 2);
  EXPECT_EQ(m_->letters, (1u << ('X' - 'A')) | (1u << ('Y' - 'A')) | (1u << ('G' - 'A')));

  ASSERT_EQ(Parse("g 2 x 3 u-1 I0.5 j-0.5 F10"), 0);
  EXPECT_EQ(G(1), 2);
  EXPECT_EQ(m_->axisMask, 0x1);
  EXPECT_EQ(m_->incrementalMask, 0x1);
  EXPECT_DOUBLE_EQ(m_->axis[0], -1);  // the later word wins
  EXPECT_EQ(m_->centreMask, 0x3);
  EXPECT_DOUBLE_EQ(m_->centre[1], -0.5);
  NcAxisPos target{};
  nc_modal_get_target(m_, &target);
  EXPECT_EQ(target.mode, kNcPosRelative);
  EXPECT_EQ(m_->axisMask, 0);
  NcAxisPos centre{};
  nc_modal_get_centre(m_, &centre);
  EXPECT_EQ(centre.mode, kNcPosRelative);  // arc centres default to relative

  ASSERT_EQ(Parse("G90.1 G17 X1"), 0);
  EXPECT_EQ(M(6), 1);
  nc_modal_get_centre(m_, &centre);
  EXPECT_EQ(centre.mode, kNcPosAbsolute);
  nc_modal_get_target(m_, &target);
  EXPECT_EQ(target.mode, kNcPosAbsolute);
  ASSERT_EQ(Parse("G91.1"), 0);
  EXPECT_EQ(M(6), 0);
  EXPECT_EQ(m_->bits & 1, 1u);
}

TEST_F(ParseTest, DecimalCodesAndExpressions) {
  ASSERT_EQ(Parse("G54.1"), 0);
  EXPECT_EQ(words_[0].code, 5410);
  EXPECT_EQ(G(14), 7);
  ASSERT_EQ(Parse("G[54.1]"), 0);
  EXPECT_EQ(words_[0].code, 54);
  EXPECT_EQ(G(14), 1);
  vars_.SetText(100, "2");
  ASSERT_EQ(Parse("X[#100*1.5+@X!] G[#100-1]"), 0);
  EXPECT_DOUBLE_EQ(m_->axis[0], 3);
  EXPECT_EQ(G(1), 1);
}

TEST_F(ParseTest, ErrorsAreRecordedAndParsingGoesOn) {
  ErrorList errors;
  EXPECT_EQ(Parse("G1 Q5 G7 X Y[1+] M13 G103 Z2", errors.list), 1028);
  ASSERT_EQ(errors.Count(), 6);
  const int codes[] = {1028, 1027, 1030, 1030, 1028, 1028};
  const int columns[] = {3, 6, 9, 11, 17, 21};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(errors.At(i)->code, codes[i]) << i;
    EXPECT_EQ(errors.At(i)->column, columns[i]) << i;
  }
  EXPECT_STREQ(errors.At(0)->text, "Unknown Address");
  EXPECT_DOUBLE_EQ(m_->axis[2], 2);  // words after the errors were still parsed
  // Without a list the first error stops the line.
  EXPECT_EQ(Parse("Q5 Z3"), 1028);
  EXPECT_EQ(m_->axisMask, 0);
}

TEST_F(ParseTest, CommentsEndTheLine) {
  ASSERT_EQ(Parse("G1 X1 (move Q9) Y2"), 0);
  EXPECT_EQ(m_->axisMask, 0x1);
  ASSERT_EQ(Parse("X3;Q"), 0);
  ErrorList errors;
  EXPECT_EQ(Parse("X3 $5 Y1", errors.list), 1028);
  EXPECT_EQ(m_->axisMask, 0x3);
}

TEST_F(ParseTest, MacroExpansion) {
  ASSERT_EQ(Parse("G101 Y2"), 0);
  EXPECT_EQ(G(1), 1);
  EXPECT_DOUBLE_EQ(m_->axis[0], 7);
  EXPECT_EQ(m_->axisMask, 0x3);
  EXPECT_STREQ(line_, "G1 X7 Y2");
  ErrorList errors;
  EXPECT_EQ(Parse("G100 X1", errors.list), 1051);
  ASSERT_EQ(errors.Count(), 1);
  EXPECT_EQ(errors.At(0)->column, 0);
  EXPECT_EQ(words_.size(), 6u);  // the line's word, four nested levels, X1
  EXPECT_EQ(m_->axisMask, 0x1);
  // Expanded past the longest line, the line keeps what fits.
  std::string line;
  std::string expanded;
  for (int i = 0; i < 25; ++i) {
    line += "G101 ";
    expanded += i > 0 ? " G1 X7" : "G1 X7";
  }
  ASSERT_EQ(Parse(line.c_str()), 0);
  EXPECT_EQ(std::string(line_), expanded.substr(0, kNcMaxLine));
  // More words before the expansion than a line of two-character words holds: all kept, in
  // order, before the expanded ones.
  std::string before;
  for (int i = 0; i < 100; ++i) before += "& ";
  ASSERT_EQ(Parse((std::string(100, '&') + " G101").c_str()), 0);
  EXPECT_EQ(std::string(line_), (before + "G1 X7").substr(0, kNcMaxLine));
}

TEST_F(ParseTest, MGroupHandlers) {
  ASSERT_EQ(Parse("M11 M12"), 0);
  EXPECT_EQ(static_cast<uint32_t>(M(11)), (1u << 3) | (1u << 4));
  ASSERT_EQ(Parse("M3"), 0);
  EXPECT_EQ(M(11), 0);  // cleared at every line
  ASSERT_EQ(Parse("M200"), 0);
  EXPECT_EQ(m_->bits & 2, 2u);
  ASSERT_EQ(Parse("M201"), 0);
  EXPECT_EQ(m_->bits & 2, 0u);
  EXPECT_EQ(nc_modal_set_mgroup(m_, 14, 32), 1028);
  EXPECT_EQ(nc_modal_set_mgroup(m_, 16, 0), 1029);
  EXPECT_EQ(nc_modal_set_group(m_, 18, 0), 1029);
  // Text commands end the line; the rest stays in the line for the builder.
  ASSERT_EQ(Parse("M20 next.nc"), 0);
  EXPECT_EQ(M(3), 0);
  ASSERT_EQ(Parse("!SAY hello"), 0);
  EXPECT_EQ(M(3), 2);
  EXPECT_EQ(m_->mPresent, 1u << 3);
  // Optional stop only with the option on.
  ASSERT_EQ(Parse("M1"), 0);
  EXPECT_EQ(m_->mPresent, 0u);
  machine_.options = 0x8;
  ASSERT_EQ(Parse("M1"), 0);
  EXPECT_EQ(m_->mPresent, 1u);
  EXPECT_EQ(M(0), 1);
}

TEST_F(ParseTest, BlockDelete) {
  for (int rep = 1; rep <= 4; ++rep) {
    machine_.repetition = rep;
    ASSERT_EQ(Parse("/2 X1"), 0);
    EXPECT_EQ(m_->lineFlags & 1, rep % 2 == 0 ? 0u : 1u) << rep;
    EXPECT_EQ(m_->axisMask, rep % 2 == 0 ? 1 : 0) << rep;
    ASSERT_EQ(Parse("/-3 X1"), 0);
    EXPECT_EQ(m_->lineFlags & 1, rep == 3 ? 0u : 1u) << rep;
  }
  ASSERT_EQ(Parse("/ X1"), 0);
  EXPECT_EQ(m_->lineFlags & 1, 1u);
  // Kind 200 only while the block-delete option is on.
  ASSERT_EQ(Parse("& X1"), 0);
  EXPECT_EQ(m_->lineFlags & 1, 0u);
  machine_.options = 0x4;
  ASSERT_EQ(Parse("& X1"), 0);
  EXPECT_EQ(m_->lineFlags & 1, 1u);
}

TEST_F(ParseTest, FlowKeywords) {
  struct Case {
    const char* line;
    int keyword;
    int conditionFalse;
  } cases[] = {{"IF [1 > 2]", kNcFlowIf, 1},   {"if 1", kNcFlowIf, 0},
               {"ELSEIF [3]", kNcFlowElseIf, 0}, {"ELSE", kNcFlowElse, 1},
               {"ENDIF", kNcFlowEndIf, 1},     {"WHILE [0.000001]", kNcFlowWhile, 1},
               {"ENDWHILE", kNcFlowEndWhile, 1}, {"DO", kNcFlowDo, 1}};
  for (const Case& c : cases) {
    ASSERT_EQ(Parse(c.line), 0) << c.line;
    EXPECT_EQ(m_->keyword, c.keyword) << c.line;
    EXPECT_EQ(m_->conditionFalse, c.conditionFalse) << c.line;
  }
  m_->current.keyword = kNcFlowDo;
  ASSERT_EQ(Parse("WHILE [1] X5"), 0);
  EXPECT_EQ(m_->keyword, kNcFlowDoWhile);
  EXPECT_EQ(m_->axisMask, 0);  // nothing after the condition is parsed
}

TEST_F(ParseTest, SkippedRegionsRecordLettersOnly) {
  vars_.SetText(100, "1");
  m_->current.skip = 1;
  nc_modal_g(m_, 1) = 0;
  ASSERT_EQ(Parse("#100=9 G1 X4 ELSE"), 0);
  std::string text;
  vars_.GetText(100, &text);
  EXPECT_EQ(text, "1");
  EXPECT_EQ(G(1), 0);
  EXPECT_EQ(m_->gPresent, 0u);
  EXPECT_EQ(m_->axisMask, 0);
  EXPECT_DOUBLE_EQ(m_->letterValue['X' - 'A'], 4);
  EXPECT_NE(m_->letters & (1u << ('X' - 'A')), 0u);
  EXPECT_EQ(m_->keyword, kNcFlowElse);  // keywords are seen in skipped regions
  // A skipped text command still owns the rest of its line.
  ErrorList errors;
  EXPECT_EQ(Parse("!SAY 1 2 3", errors.list), 0);
  EXPECT_EQ(m_->mPresent, 0u);
}

TEST_F(ParseTest, CustomTableComesFirst) {
  ASSERT_EQ(nc_codes_parse(CodText("", {"'G'\n(1) '\\129' 0\n", "'Q'\n(*) 'Q' 0\n"}).c_str(), &custom_), 0);
  ASSERT_EQ(Parse("G1 G2 Q3"), 0);  // G2 falls through to the main table
  EXPECT_EQ(G(1), 2);
  ASSERT_EQ(Parse("G1 Q3"), 0);
  EXPECT_EQ(G(1), 0);
}

TEST_F(ParseTest, VariablesBeforeWords) {
  ASSERT_EQ(Parse("#100=2.5"), 0);
  EXPECT_EQ(words_.size(), 0u);
  ASSERT_EQ(Parse("X#100 Y#101"), 0);
  EXPECT_DOUBLE_EQ(m_->axis[0], 2.5);
  EXPECT_DOUBLE_EQ(m_->axis[1], 0);
  EXPECT_STREQ(line_, "X2.5 Y0");
  ErrorList errors;
  EXPECT_EQ(Parse("G1 X#99", errors.list), 1060);
  ASSERT_EQ(errors.Count(), 1);
  EXPECT_EQ(errors.At(0)->column, 6);
}

TEST_F(ParseTest, LongLinesAreCut) {
  std::string longLine = "X1";
  while (longLine.size() < 200) longLine += " Y2";
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, "%s", longLine.c_str());
  nc_parse_line(main_, nullptr, m_, buffer, nullptr);
  EXPECT_EQ(std::strlen(buffer), 127u);
  EXPECT_EQ(m_->axisMask, 0x3);
}

// What of a line is read: all of one within the limit; the first 127 characters when only a
// comment lies past them; nothing (-1) when words lie past them.
// Numbers are read in place from the run of number characters, as the C conversion reads them,
// whatever the locale: the read length is the whole run. A run that is more than one number is
// malformed (minus its length) and is passed over whole.
TEST(NumberParseTest, ReadsTheRunOfNumberCharacters) {
  const struct {
    const char* text;
    int length;  // 0: refused; below 0: malformed, the run's length
    double value;
  } cases[] = {
      {"1.5", 3, 1.5},         {"  -0.25X", 5, -0.25}, {"+2", 2, 2.0},       {".5", 2, 0.5},
      {"5.", 2, 5.0},          {"1e3", 3, 1000.0},     {"1E-2", 4, 0.01},    {"1e", -2, 0},
      {"1.2.3", -5, 0},        {"1-2", -3, 0},         {"1e-400", 6, 0.0},   {"1e400", 0, 0},
      {"+-5", 0, 0},           {"+", 0, 0},            {"-", 0, 0},          {"X1", 0, 0},
      {"007", 3, 7.0},         {"-.5e1", 5, -5.0},     {" 1..5 Y", -4, 0},   {"-0.5.", -5, 0},
      {"12345678901234567.8.9", -21, 0},
  };
  for (const auto& c : cases) {
    const char* p = c.text;
    double value = -99;
    int code = -99;
    EXPECT_EQ(nc_number_parse(&p, &value, &code), c.length) << c.text;
    if (c.length <= 0) {
      const int skipped = c.length == 0 ? 0 : static_cast<int>(std::string(c.text).find_first_not_of(" ")) - c.length;
      EXPECT_EQ(p, c.text + skipped) << c.text;
      EXPECT_EQ(value, -99) << c.text;
      continue;
    }
    EXPECT_EQ(value, c.value) << c.text;
    EXPECT_EQ(code, nc_code_encode(c.value)) << c.text;
    EXPECT_EQ(p, c.text + std::string(c.text).find_first_not_of(" ") + c.length) << c.text;
  }
}

// Plain decimals of every length up to 17 digits, signed or not, the point anywhere, read bit for
// bit as the C conversion reads them (the short ones by the quick path, the long ones by the full
// one).
TEST(NumberParseTest, PlainDecimalsReadExactlyAsTheCConversion) {
  std::mt19937_64 random(120);
  int checked = 0;
  for (int length = 1; length <= 17; ++length) {
    for (int round = 0; round < 20000; ++round) {
      static const char* const kSigns[] = {"", "-", "+"};
      std::string text = kSigns[random() % 3];
      for (int i = 0; i < length; ++i) text += static_cast<char>('0' + random() % 10);
      const size_t point = random() % (length + 2);
      if (point <= static_cast<size_t>(length)) text.insert(text.size() - length + point, ".");
      const char* p = text.c_str();
      double value = 0;
      int code = 0;
      ASSERT_EQ(nc_number_parse(&p, &value, &code), static_cast<int>(text.size())) << text;
      const double expected = std::strtod(text.c_str(), nullptr);
      ASSERT_EQ(std::memcmp(&value, &expected, sizeof value), 0) << text;
      ++checked;
    }
  }
  EXPECT_EQ(checked, 17 * 20000);
}

TEST(LineFitTest, OnlyCommentsMayLiePastTheLimit) {
  const std::string words127 = "G1 X1" + std::string(122, ' ');  // 127 with its blanks
  const std::string x127 = "G1" + std::string(124, ' ') + "X";  // the 127th character is a word
  struct Case {
    const char* name;
    std::string text;
    int kept;
  };
  const Case cases[] = {
      {"empty", "", 0},
      {"short", "G1 X1", 5},
      {"exactly the limit", x127, 127},
      {"one past the limit", x127 + "2", -1},
      {"blanks past the limit do not count", x127 + "  \t ", 127},
      {"comment from within the limit", "G1 X1 (" + std::string(200, 'c') + ")", 127},
      {"semicolon comment", "G1 X1 ;" + std::string(200, 'c'), 127},
      {"comment starting at the last place", x127.substr(0, 126) + "(" + std::string(9, 'c'), 127},
      {"comment right after the limit", x127 + "(" + std::string(9, 'c'), 127},
      {"a word past the limit before a comment", x127 + "2(" + std::string(9, 'c'), -1},
      {"parenthesis inside brackets is no comment",
       "G1 X[(1+2)]" + std::string(120, ' ') + "Y2", -1},
      {"comment after an expression", "G1 X[(1+2)] (" + std::string(200, 'c'), 127},
      {"words then blanks then words", words127 + "Y2", -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(nc_line_fit(c.text.c_str(), static_cast<int>(c.text.size()), "(;"), c.kept) << c.name;
  }
}

TEST(ModalStateTest, DefaultsAndReset) {
  int defaults[kNcGGroups];
  nc_modal_defaults(defaults);
  EXPECT_EQ(defaults[0], -1);
  EXPECT_EQ(defaults[12], 2);
  EXPECT_EQ(defaults[15], 3);
  NcModalState* m = nc_modal_new();
  nc_modal_g(m, 0) = 5;
  nc_modal_g(m, 1) = 3;
  m->conditions->push_back(ConditionalState{1, kNcFlowIf, 0, 0});
  m->current = m->conditions->front();
  nc_modal_reset(m);
  EXPECT_EQ(nc_modal_g(m, 0), 5);  // -1: left unchanged
  EXPECT_EQ(nc_modal_g(m, 1), 1);
  EXPECT_TRUE(m->conditions->empty());
  EXPECT_EQ(m->current.skip, 0);
  EXPECT_EQ(nc_modal_set_letter(m, 26, 1), 1028);
  ASSERT_EQ(nc_modal_set_letter(m, 5, 2.5), 0);
  EXPECT_DOUBLE_EQ(nc_modal_take_letter(m, 5), 2.5);
  EXPECT_EQ(m->letters, 0u);
  nc_modal_free(m);
}

}  // namespace
}  // namespace veld
