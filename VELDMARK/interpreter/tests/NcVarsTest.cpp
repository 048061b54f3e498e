/*
 * Checks how variable references and assignments in a program line are carried out and replaced by
 * text, and how expressions and position words are turned into numbers. Each test gets a fresh
 * modal state that points at a variable table and a machine double, so a value set in either one
 * shows up in what the interpreter calls return. Lines go through nc_vars_substitute, bracketed
 * values through nc_expr_prepare, and axis and input words through nc_position_value. Tests that
 * share variables between steps depend on the order of their statements.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "NcTestSupport.h"
#include "VELDMARK/interpreter/NcVars.h"

namespace veld {
namespace {

using testing_nc::ErrorList;
using testing_nc::MachineDouble;

class VarsTest : public ::testing::Test {
 protected:
  VarsTest() {
    m_ = nc_modal_new();
    nc_modal_reset(m_);
    m_->vars = &vars_;
    m_->env = &machine_;
  }
  // The state holds pointers to vars_ and machine_; this body runs before the members are
  // destroyed, so both still exist when it is freed.
  ~VarsTest() override { nc_modal_free(m_); }

  // The substituted line, or "=error N" / "=unchanged".
  std::string Subst(const char* line, bool skipping = false) {
    // A negative result carries an error number and 1 means nothing was replaced; out is returned
    // only otherwise, so an empty string means the whole line was consumed.
    std::string out;
    int error = 0;
    const int r = nc_vars_substitute(m_, "(;", skipping, line, &out, &error, errors_.list);
    if (r < 0) return "=error " + std::to_string(error);
    if (r == 1) return "=unchanged";
    return out;
  }
  std::string Var(int n) {
    std::string text;
    return vars_.GetText(n, &text) ? text : "<unset>";
  }

  NcModalState* m_;
  NcVarTable vars_;
  MachineDouble machine_;
  ErrorList errors_;
};

TEST_F(VarsTest, AssignmentsAndReads) {
  EXPECT_EQ(Subst("#100=5"), "");
  EXPECT_EQ(Var(100), "5");
  // Inside a line the unset #101 reads as 0, whereas assigning from an unset variable deletes the
  // target.
  EXPECT_EQ(Subst("G1 X#100 Y#101"), "G1 X5 Y0");
  EXPECT_EQ(Subst("#101 = -2.5e1 G0"), " G0");
  // A plain number keeps its text as written: it is not reprinted as -25.
  EXPECT_EQ(Var(101), "-2.5e1");
  EXPECT_EQ(Subst("#102=#100"), "");
  EXPECT_EQ(Var(102), "5");
  EXPECT_EQ(Subst("#103=#149"), "");  // an unset source: no value deletes
  EXPECT_EQ(Var(103), "<unset>");
  EXPECT_EQ(Subst("#104=[#100*2+V1]"), "");
  EXPECT_EQ(Var(104), "10");
  EXPECT_EQ(Subst("#100="), "");
  EXPECT_EQ(Var(100), "<unset>");
  EXPECT_EQ(Subst("G1 X1"), "=unchanged");
  EXPECT_EQ(errors_.Count(), 0);
}

// Values written into expressions and into variables read as "%.12g" and "%.9g" print them, over
// every magnitude and sign, and for values that are not numbers.
TEST_F(VarsTest, ValuesAreWrittenAsPrintfWritesThem) {
  const auto printed = [](const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return std::string(text);
  };
  // The default-independent fixed seed repeats the same values on every run.
  std::mt19937_64 random(912);
  std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
  std::uniform_int_distribution<int> exponent(-320, 308);
  std::vector<double> values = {0.0, -0.0, 1.0, 0.1, 1e-5, 123456789.5, 999999999.5, 1e15, 5e-324,
                                1.7976931348623157e308, std::nan(""), -std::nan(""), HUGE_VAL, -HUGE_VAL};
  for (int i = 0; i < 3000; ++i) values.push_back(mantissa(random) * std::pow(10.0, exponent(random)));
  for (const double v : values) {
    m_->V[0] = v;
    const std::string twelve = printed("%.12g", v);
    char prepared[64];
    int error = 0;
    ASSERT_EQ(nc_expr_prepare(sizeof prepared, prepared, m_, "V1", &error), 1) << v;
    ASSERT_EQ(std::string(prepared), twelve) << v;
    // Infinities and NaN are checked only as prepared text; the random products can overflow to
    // infinity too.
    if (!std::isfinite(v)) continue;
    ASSERT_EQ(Subst("#100=[V1]"), "") << v;
    // The value is rounded twice, to 12 digits and then to 9: 999999999.5 is prepared as
    // 999999999.5 and stored as 1e+09.
    ASSERT_EQ(Var(100), printed("%.9g", std::strtod(twelve.c_str(), nullptr))) << v;
  }
}

TEST_F(VarsTest, IndirectionAndRange) {
  vars_.SetText(100, "120");
  vars_.SetText(120, "7.5");
  // #9100 goes through variable 100: its value 120 names the variable that is read, and an
  // assignment likewise lands in 120 and leaves 100 alone.
  EXPECT_EQ(Subst("X#9100"), "X7.5");
  EXPECT_EQ(Subst("#9100=3"), "");
  EXPECT_EQ(Var(120), "3");
  // 101 now points at 99, outside the valid numbers, and 102 stays unset, so both indirect reads
  // must fail.
  vars_.SetText(101, "99");
  struct Case {
    const char* line;
    int code;
    // Counted from 1 and placed just after the #: in "G1 X#150" that is 6. Expression errors also
    // report the assigned variable's position.
    int column;
  } cases[] = {
      {"#99=1", 1060, 2},   {"G1 X#150", 1060, 6}, {"#9101", 1060, 2}, {"#9102", 1060, 2},
      {"#532", 1060, 2},    {"X#", 1060, 3},       {"#100=[1+", 1061, 2},
      {"#100=[1/0]", 1061, 2},
  };
  for (const Case& c : cases) {
    ErrorList list;
    std::string out;
    int error = 0;
    EXPECT_LT(nc_vars_substitute(m_, "(", false, c.line, &out, &error, list.list), 0) << c.line;
    EXPECT_EQ(error, c.code) << c.line;
    ASSERT_EQ(list.Count(), 1) << c.line;
    EXPECT_EQ(list.At(0)->code, c.code);
    EXPECT_EQ(list.At(0)->column, c.column) << c.line;
  }
  EXPECT_TRUE(nc_var_number_valid(100) && nc_var_number_valid(149) && nc_var_number_valid(500) &&
              nc_var_number_valid(531));
  EXPECT_FALSE(nc_var_number_valid(99) || nc_var_number_valid(150) || nc_var_number_valid(499) ||
               nc_var_number_valid(532));
}

TEST_F(VarsTest, SkippedLinesAndComments) {
  vars_.SetText(100, "1");
  // A skipped line loses its assignment text, but the variable keeps its old value.
  EXPECT_EQ(Subst("#100=5 G1", true), " G1");
  EXPECT_EQ(Var(100), "1");
  EXPECT_EQ(Subst("G1 ;#100=7 X#100"), "=unchanged");
  EXPECT_EQ(Var(100), "1");
  // Parentheses do not stop substitution (messages may show values).
  EXPECT_EQ(Subst("M70 (VALUE #100)"), "M70 (VALUE 1)");
  // Every assignment of a line is carried out, in order.
  EXPECT_EQ(Subst("#101=2 #102=[#101+1]"), " ");
  // The second assignment already sees the first one's result, 2 + 1; only the space between them
  // is left of the line.
  EXPECT_EQ(Var(102), "3");
}

TEST_F(VarsTest, NamedValues) {
  machine_.namedValue = "42";
  EXPECT_EQ(Subst("X@NAME"), "X42");
  EXPECT_EQ(Subst("@NAME=12.5"), "");
  EXPECT_EQ(machine_.lastWritten, "12.5");
  // Unlike a numbered variable, a named value cannot be deleted by an empty right side.
  EXPECT_EQ(Subst("@NAME="), "=error 1061");
  // Unknown names and names inside brackets are left for the expression.
  EXPECT_EQ(Subst("X[@X+1] #100=1"), "X[@X+1] ");
  EXPECT_EQ(Var(100), "1");
  EXPECT_EQ(Subst("X[@NAME]"), "=unchanged");
}

TEST_F(VarsTest, ExpressionPreparation) {
  m_->V[0] = 1.5;
  m_->V[9] = -2;
  vars_.SetText(100, "4");
  char out[64];
  int error = 0;
  ASSERT_EQ(nc_expr_prepare(sizeof out, out, m_, "V1+v10*#100-#101", &error), 1);
  // Values are pasted in without brackets, so a negative one leaves two operators side by side,
  // and the unset #101 becomes 0.
  EXPECT_STREQ(out, "1.5+-2*4-0");
  EXPECT_EQ(nc_expr_prepare(sizeof out, out, m_, "V11", &error), 0);
  EXPECT_EQ(error, 1061);
  EXPECT_EQ(nc_expr_prepare(sizeof out, out, m_, "#99", &error), 0);
  EXPECT_EQ(error, 1060);
  EXPECT_EQ(nc_expr_prepare(sizeof out, out, m_, "@Q", &error), 0);
  EXPECT_EQ(error, 1061);
  EXPECT_EQ(nc_expr_prepare(4, out, m_, "12345", &error), 0);  // does not fit
}

TEST_F(VarsTest, PositionsInsideExpressions) {
  machine_.pos[0] = 3.0;
  machine_.offset[0] = 1.0;
  machine_.pos[3] = 0.5;
  machine_.rotary = 360;
  machine_.inputs[5] = true;
  struct Case {
    const char* text;
    double value;
  } cases[] = {{"X", 2.0}, {"x!", 3.0}, {"A", 180.0}, {"IN.5", 1}, {"in.0x5", 1}, {"IN.4", 0},
               {"OUT.1", 0}};
  for (const Case& c : cases) {
    const char* p = c.text;
    // Starts at a value no case expects, so the cases that expect 0 prove that the call wrote it.
    double v = -1;
    ASSERT_TRUE(nc_position_value(m_, &v, &p)) << c.text;
    // X is 3.0 less the offset 1.0, and the exclamation mark leaves the offset out; A is 0.5 of a
    // turn of 360, or 180.
    EXPECT_DOUBLE_EQ(v, c.value) << c.text;
    EXPECT_EQ(*p, '\0') << c.text;
  }
  const char* p = "XY";  // an axis letter followed by a letter is not a position
  double v = 0;
  EXPECT_FALSE(nc_position_value(m_, &v, &p));
  // Metric programs read millimetres.
  nc_modal_g(m_, 6) = 1;
  p = "X";
  ASSERT_TRUE(nc_position_value(m_, &v, &p));
  // The same 2.0 as before, times 25.4.
  EXPECT_DOUBLE_EQ(v, 50.8);
  p = "X!";
  ASSERT_TRUE(nc_position_value(m_, &v, &p));
  EXPECT_DOUBLE_EQ(v, 76.2);
}

}  // namespace
}  // namespace veld
