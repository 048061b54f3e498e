// Value types in the analysis: the type each operator yields, literals made from values with
// their range checks, and the type of a folded result.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "TreeFixture.h"
#include "VornCompiler/Semantic.h"

namespace vm::compiler::testing {
namespace {

// Calls CSemantic directly on hand-built leaves and values and compares the type codes, literals
// and diagnostics it gives back. The fixture ties one CSemantic to the compiler of the tree
// fixture, so options set in a test reach the analysis and its errors land in the list that
// Listed() reads. Errors are filed against a statement, which is why calls expected to fail are
// given a new one. The last two tests need no fixture, because they use a static function and a
// diagnostic built on its own.
class SemanticTypesTest : public TreeTest {
 protected:
  // The base set-up comes first, because the lines after it rely on that fixture's compiler and
  // user program.
  void SetUp() override {
    TreeTest::SetUp();
    semantic_.SetCompiler(&C());
    statement_ = Add<CAssignment>(User(), &User());
  }
  // Flattens each diagnostic to its code, a space and its text, in list order. Nothing here
  // empties the list, so a later check in the same test still sees the earlier errors.
  std::vector<std::string> Listed() {
    std::vector<std::string> listed;
    for (int32_t i = 0; i < C().Diagnostics().Count(); ++i) {
      const CDiagnostic& d = C().Diagnostics().At(i);
      listed.push_back(std::to_string(d.Code()) + " " + d.Text());
    }
    return listed;
  }
  // A statement of its own: only the first errors of each statement are listed.
  CNode* Fresh() { return Add<CAssignment>(User(), &User()); }
  // The leaf is an identifier with its type set directly, so no declaration or literal text has to
  // supply it.
  static std::unique_ptr<CLeaf> Typed(int32_t typeCode) { return std::make_unique<CLeaf>("v", tok::Identifier, typeCode); }

  CSemantic semantic_;
  CAssignment* statement_ = nullptr;
};

TEST_F(SemanticTypesTest, OperatorsYieldTheirResultTypes) {
  struct Row {
    int32_t op;
    int32_t left;
    int32_t right;
    bool promote;
    int32_t result;
  };
  // For unary operators the right operand is a Void leaf. IntegerDivide gives Integer even with a
  // Float on the left, while Divide gives Float even for two Integers. Two Characters add up to an
  // Integer unless the promote option is on, which makes them a String. CallOrIndex answers Void
  // without an error.
  const Row rows[] = {
      {op::Or, type::Float, type::Float, false, type::Integer},
      {op::IntegerDivide, type::Float, type::Integer, false, type::Integer},
      {op::Complement, type::Float, type::Void, false, type::Integer},
      {op::Less, type::String, type::String, false, type::Boolean},
      {op::Not, type::Integer, type::Void, false, type::Boolean},
      {op::Add, type::String, type::String, false, type::String},
      {op::Add, type::Character, type::String, false, type::String},
      {op::Add, type::Character, type::Character, false, type::Integer},
      {op::Add, type::Character, type::Character, true, type::String},
      {op::Add, type::Integer, type::Float, false, type::Float},
      {op::Modulo, type::Integer, type::Integer, false, type::Integer},
      {op::Power, type::Integer, type::Integer, false, type::Integer},
      {op::Subtract, type::Float, type::Integer, false, type::Float},
      {op::Divide, type::Integer, type::Integer, false, type::Float},
      {op::Negate, type::Character, type::Void, false, type::Character},
      {op::CallOrIndex, type::Integer, type::Integer, false, type::Void},
  };
  for (const Row& r : rows) {
    // Set for each row, so that the one promoting row does not affect those after it.
    SetOption(opt::PromoteCharsToString, r.promote ? 1 : 0);
    const auto left = Typed(r.left);
    const auto right = Typed(r.right);
    EXPECT_EQ(semantic_.OperatorResultType(statement_, r.op, left.get(), right.get()), r.result)
        << "operator " << r.op << " on " << r.left << ", " << r.right;
  }
  // Time is an Integer read with its mark; it counts as neither Float nor String.
  auto time = Typed(type::Integer);
  // The type code stays Integer; the flag alone makes Negate answer Time.
  time->SetFlags(exprmark::TimeAsInteger);
  EXPECT_EQ(semantic_.OperatorResultType(statement_, op::Negate, time.get(), nullptr), type::Time);
  EXPECT_TRUE(Listed().empty());

  // Void comes with error 2100 here but silently for CallOrIndex, so the type alone does not tell
  // a caller that the operator was refused.
  EXPECT_EQ(semantic_.OperatorResultType(Fresh(), op::Arrow, time.get(), time.get()), type::Void);
  EXPECT_EQ(Listed(), (std::vector<std::string>{"2100 Unrecognised operator '->' in CSemantic::OperatorResultType()"}));
}

TEST_F(SemanticTypesTest, LiteralsAreMadeWithinTheirTypesRange) {
  struct Row {
    double value;
    int32_t typeCode;
    const char* text;  // null: refused
    int32_t token;
  };
  // Integers are cut towards zero: 2.9 gives 2 and -2.9 gives -2. Boolean shares the 32-bit
  // Integer range and token but keeps its own type code. Float text carries up to 16 digits, yet
  // 1e39 is refused, being above the single-precision maximum of about 3.4e38.
  const Row rows[] = {
      {2.9, type::Integer, "2", tok::IntegerLiteral},
      {-2.9, type::Integer, "-2", tok::IntegerLiteral},
      {2147483647.0, type::Integer, "2147483647", tok::IntegerLiteral},
      {-2147483648.0, type::Boolean, "-2147483648", tok::IntegerLiteral},
      {2147483648.0, type::Integer, nullptr, 0},
      {7.5, type::Float, "7.5", tok::FloatLiteral},
      {0.1, type::Float, "0.1", tok::FloatLiteral},
      {1.0 / 3.0, type::Float, "0.3333333333333333", tok::FloatLiteral},
      {1e39, type::Float, nullptr, 0},
      {std::nan(""), type::Float, nullptr, 0},
      {65.7, type::Character, "65", tok::CharacterLiteral},
      {256.0, type::Character, nullptr, 0},
  };
  for (const Row& r : rows) {
    const std::unique_ptr<CExpression> made = semantic_.CreateNumericLiteral(Fresh(), nullptr, r.value, r.typeCode);
    if (r.text == nullptr) {
      EXPECT_EQ(made, nullptr) << r.value;
      continue;
    }
    ASSERT_NE(made, nullptr) << r.value;
    // Must hold before the casts to CLeaf below.
    ASSERT_TRUE(made->IsLeaf());
    EXPECT_EQ(static_cast<const CLeaf&>(*made).Text(), r.text) << r.value;
    EXPECT_EQ(static_cast<const CLeaf&>(*made).TokenId(), r.token) << r.value;
    EXPECT_EQ(made->TypeCode(), r.typeCode) << r.value;
  }
  // One error for each refused row, in table order: 2147483648, 1e39, NaN and 256. NaN is reported
  // as a Float out of range.
  EXPECT_EQ(Listed(), (std::vector<std::string>{"2322 Integer out of range", "2323 Float out of range",
                                                "2323 Float out of range", "2324 Character out of range"}));

  // A Time literal carries the time-as-integer mark; the range error quotes the expression.
  const auto time = semantic_.CreateNumericLiteral(Fresh(), nullptr, 90.0, type::Time);
  ASSERT_NE(time, nullptr);
  EXPECT_NE(time->Flags() & exprmark::TimeAsInteger, 0u);
  // The expression only supplies the quoted text; the value to be checked, 3e9, is passed
  // separately and exceeds 2147483647.
  const auto quoted = Op(op::Multiply, Int("3000000"), Int("1000"));
  EXPECT_EQ(semantic_.CreateNumericLiteral(Fresh(), quoted.get(), 3e9, type::Integer), nullptr);
  EXPECT_EQ(Listed().back(), "2322 Integer '3000000 * 1000' out of range");
  // A type with no numeric literal is answered with null and error 2100, not with a range error.
  EXPECT_EQ(semantic_.CreateNumericLiteral(Fresh(), nullptr, 1.0, type::String), nullptr);
  EXPECT_EQ(Listed().back(), "2100 Bad type in CSemantic::CreateNumericLiteral()");
}

// An own level of 1 follows the global level; 0 and 2 stand whatever the global level.
TEST_F(SemanticTypesTest, WarningLevelsFollowTheGlobalLevelOnlyAtOne) {
  // Indexed by global level, then own level: expected[2][1] is 2 because own level 1 takes the
  // global 2, while expected[2][0] stays 0.
  const int32_t expected[3][3] = {
      // own level 0, 1, 2 under the global levels 0, 1, 2
      {0, 0, 2},
      {0, 1, 2},
      {0, 2, 2},
  };
  for (int32_t global = 0; global <= 2; ++global) {
    SetOption(opt::GlobalWarningLevel, global);
    for (int32_t own = 0; own <= 2; ++own) {
      EXPECT_EQ(semantic_.WarningLevel(own), expected[global][own]) << "global " << global << ", own " << own;
    }
  }
}

TEST(SemanticFoldedType, IntegerOnlyForIntegralValuesOfIntegerOperands) {
  struct Row {
    double value;
    int32_t left;
    int32_t right;
    int32_t result;
  };
  // Integer needs two Integer operands and a whole value within 32 bits. So 0.5 and 2147483648
  // become Float, 7.0 does too because of its Float operand, and 1e-300 counts as the whole number
  // 0.
  const Row rows[] = {
      {8.0, type::Integer, type::Integer, type::Integer},
      {0.5, type::Integer, type::Integer, type::Float},
      {7.0, type::Integer, type::Float, type::Float},
      {2147483648.0, type::Integer, type::Integer, type::Float},
      {-2147483648.0, type::Integer, type::Integer, type::Integer},
      {1e-300, type::Integer, type::Integer, type::Integer},  // within 2^-126 of 0
  };
  for (const Row& r : rows) {
    EXPECT_EQ(CSemantic::FoldedType(r.value, r.left, r.right), r.result) << r.value;
  }
  // With a single operand, that operand's type alone decides for a whole value such as -4.
  EXPECT_EQ(CSemantic::FoldedType(-4.0, type::Integer), type::Integer);
  EXPECT_EQ(CSemantic::FoldedType(-4.0, type::Float), type::Float);
}

TEST(SemanticRangeDiagnostic, ComposesItsText) {
  // The code selects the wording, the first text is the offending value and the second the
  // expression around it.
  EXPECT_EQ(CRangeDiagnostic(2322, "3000000000", "3000000000 And 1").Text(),
            "Integer '3000000000' out of range in '3000000000 And 1'");
  EXPECT_EQ(CRangeDiagnostic(2323, "", "").Text(), "Float out of range");
  EXPECT_EQ(CRangeDiagnostic(2325, "", "x / 0").Text(), "Division by zero in 'x / 0'");
  EXPECT_EQ(CRangeDiagnostic(2365, "", "").Text(), "Result indeterminate");
}

}  // namespace
}  // namespace vm::compiler::testing
